#pragma once

// The two cards the proxies page shows in place of its group list: the core
// connection error card ("重启核心", a manual recovery retry) and the empty
// card ("重新获取线路", a forced apply). Each button is busy for 3 s after a
// press; the empty card's last press is shared by every instance.

#include "platform/clock.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace bw {

class CoreRecoveryView;

class CoreConnectionErrorCardState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY rebuilt)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY rebuilt)

public:
    static constexpr qint64 kBusyMs = 3000;

    explicit CoreConnectionErrorCardState(QObject *parent = nullptr) : QObject(parent) {}
    ~CoreConnectionErrorCardState() override;

    bool busy() const;
    QString buttonText() const;
    // retryEmptyProxies: a manual retry without bypass, unless busy.
    Q_INVOKABLE void retryEmptyProxies();

signals:
    void rebuilt();

private:
    std::optional<qint64> m_lastPressAtMs;
    std::unique_ptr<Timer> m_rebuildTimer;
};

class ProxiesEmptyCardState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY rebuilt)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY rebuilt)

public:
    static constexpr qint64 kBusyMs = 3000;

    explicit ProxiesEmptyCardState(QObject *parent = nullptr);
    ~ProxiesEmptyCardState() override;

    bool busy() const;
    QString buttonText() const;
    // A forced apply, not awaited, unless the shared last press is recent.
    Q_INVOKABLE void reload();

signals:
    void rebuilt();

private:
    std::unique_ptr<Timer> m_rebuildTimer;
};

// Forgets the empty cards' shared last press: it was taken on whichever clock
// ran then, and a test's clock starts a time line of its own.
void resetEmptyCardPressForTesting();

} // namespace bw
