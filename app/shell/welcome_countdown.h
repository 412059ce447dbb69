#pragma once

// The welcome page after the first run: it greets the account and enters home
// by itself after five seconds, or at once on a press; it enters only once.

#include "platform/replaceable.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace bw {

class Timer;

inline constexpr int kWelcomeSeconds = 5;

// The e-mail with the inner characters of its local part starred; unchanged
// when there is no "@", it stands first or second, or the local part has two
// characters or fewer.
QString maskAccountEmail(const QString &email);

// What the page reaches outside the shell: the shop page, pushed over home.
class WelcomePageHooks
{
public:
    virtual ~WelcomePageHooks() = default;
    // Until the shop exists the request is only logged.
    virtual void openShopPage();
};
inline Replaceable<WelcomePageHooks *> &installedWelcomePageHooks() { return processWideSlot<WelcomePageHooks *>(); }
WelcomePageHooks &welcomePageHooks();

class WelcomeCountdown : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY changed)
    Q_PROPERTY(bool entered READ entered NOTIFY changed)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
    Q_PROPERTY(QString accountLine READ accountLine CONSTANT)
    Q_PROPERTY(bool hasUser READ hasUser CONSTANT)

public:
    explicit WelcomeCountdown(QObject *parent = nullptr);
    ~WelcomeCountdown() override;

    // Where entering leads; by default the installed gate's entry into home.
    void setOnEnter(std::function<void()> onEnter) { m_onEnter = std::move(onEnter); }

    // The page is shown: the count-down starts.
    Q_INVOKABLE void start();
    // The page went away: the count-down ends without entering.
    Q_INVOKABLE void close();
    // The page's one way into home.
    Q_INVOKABLE void enterHomeFromWelcome();
    // "了解套餐与升级": enters home, then opens the shop over it.
    Q_INVOKABLE void learnAboutPlans();

    int secondsLeft() const { return m_secondsLeft; }
    bool entered() const { return m_entered; }
    QString primaryLabel() const;
    QString accountLine() const { return m_accountLine; }
    bool hasUser() const { return m_hasUser; }

signals:
    void changed();

private:
    void onTick();

    std::function<void()> m_onEnter;
    std::unique_ptr<Timer> m_timer;
    int m_secondsLeft = kWelcomeSeconds;
    bool m_entered = false;
    bool m_open = false;
    bool m_hasUser = false;
    QString m_accountLine;
};

} // namespace bw
