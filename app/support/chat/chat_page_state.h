#pragma once

// The customer-service page's state: checking, connecting (the web view
// under the loading view), ready, or failed (the error view in place of the
// web view). The page's local file reports ready or error through its title
// and its console; no word within 15 s counts as an error. The object lives
// as long as the page is in the view tree, so a callback that arrives after
// it is gone changes nothing.

#include "platform/clock.h"
#include "support/chat/chat_page.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace bw {

class CrispChatManager;

inline constexpr qint64 kChatPageReadyMs = 15000;

class ChatPageState : public QObject
{
    Q_OBJECT
    // "checking" or "available".
    Q_PROPERTY(QString availability READ availability NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool error READ error NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    // The process's manager, or the one given (tests).
    explicit ChatPageState(QObject *parent = nullptr);
    ChatPageState(CrispChatManager &manager, QObject *parent = nullptr);
    ~ChatPageState() override;

    QString availability() const { return m_available ? QStringLiteral("available") : QStringLiteral("checking"); }
    bool loading() const { return m_loading; }
    bool error() const { return m_error; }
    bool shown() const;
    QString pageFile() const { return m_pageFile; }

    // A new web view: starts the readiness timer and writes a new page file;
    // the file's URL to load, or an empty text after a failure (then failed).
    Q_INVOKABLE QString webViewCreated(bool dark);
    Q_INVOKABLE void titleChanged(const QString &title) { pageSignal(title); }
    Q_INVOKABLE void consoleMessage(const QString &message) { pageSignal(message); }
    Q_INVOKABLE void loadFailed(bool mainFrame);
    // True when the navigation may go on in the page.
    Q_INVOKABLE bool acceptNavigation(const QUrl &url);
    Q_INVOKABLE void newWindowRequested(const QUrl &url);
    Q_INVOKABLE void reconnect();
    Q_INVOKABLE void hide();
    Q_INVOKABLE void openSiteFromTitleBar();
    Q_INVOKABLE void openBrowserFromError();

signals:
    void changed();
    void shownChanged();

private:
    void pageSignal(const QString &text);
    void markReady();
    void markFailed();
    void startReadinessTimer();

    QPointer<CrispChatManager> m_manager;
    bool m_available = false;
    bool m_loading = true;
    bool m_error = false;
    QString m_pageFile;
    std::unique_ptr<Timer> m_readinessTimer;
};

} // namespace bw
