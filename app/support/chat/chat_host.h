#pragma once

// The support chat's host: one live chat web view kept inside a panel on the
// root overlay. The panel can be hidden while the page keeps running, so that
// support's replies still arrive (unread count, last message) and the
// floating ball shows them. The host makes the view on demand, waits for the
// page to say it is ready, watches its heartbeat and rebuilds it a bounded
// number of times, tears it down after 15 idle minutes, makes it again after
// a resume, and wipes everything on sign-out.
//
// CrispCustomerService is the one way the app opens support: the realtime
// panel first, then the fallback chat page, then the website in the browser.
//
// Everything runs on the UI thread.
//
// ---------------------------------------------------------------------------
// What the overlay entries get (for the QML views):
//
// Panel entry, QML type "SupportPage", properties:
//   host        : CrispRealtimeWebviewHost (QObject); read its properties
//                 panelVisible, connectionState ("loading" | "ready" |
//                 "error"), unreadCount, lastMessage (null or text),
//                 panelWidth, panelHeight; call host.buildWebView(parentItem)
//                 once to get the web view item (parented to parentItem and
//                 filling it); call host.closePanel(sendClose) to collapse.
//   panelVisible: bool, the same as host.panelVisible at the last rebuild
//   panelWidth, panelHeight: int, the panel size in logical pixels
//   The panel keeps the web view in the tree while hidden (visible false),
//   never unloading it.
//
// Ball entry, QML type "SupportBall", properties:
//   host        : the same host; the ball calls host.setBallContext(item)
//                 each time it is built, reads unreadCount and lastMessage,
//                 and calls host.requestOpenPanel(item) or
//                 host.closePanel(true).
// ---------------------------------------------------------------------------

#include "models/records/account_records.h"
#include "platform/app_lifecycle.h"
#include "platform/one_shot.h"
#include "support/chat/chat_settings.h"
#include "support/chat/root_overlay.h"
#include "support/chat/support_web_view.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class Timer;
class WebviewFuse;
class SupportGate;

enum class SupportConnectionState { loading, ready, error };
QString supportConnectionStateName(SupportConnectionState state);

struct SupportMessagePreview
{
    // Empty when the message was not plain text.
    QString text;
    bool operator==(const SupportMessagePreview &) const = default;
};

inline constexpr qint64 kChatHeartbeatWatchMs = 45'000;
inline constexpr qint64 kChatHeartbeatStaleMs = 150'000;
inline constexpr qint64 kChatRebuildSpacingMs = 120'000;
inline constexpr qint64 kChatRebuildForgiveMs = 600'000;
inline constexpr int kChatRebuildLimit = 2;
inline constexpr qint64 kChatSafeAfterReadyMs = 10'000;
inline constexpr qint64 kChatReadyTimeoutMs = 25'000;
inline constexpr qint64 kChatIdleTickMs = 300'000;
inline constexpr qint64 kChatIdleTeardownMs = 900'000;
inline constexpr qint64 kChatProbeReturnMs = 4'000;
inline constexpr QSize kChatDefaultPanelSize{400, 560};
inline constexpr QSize kChatUnknownWindowSize{1280, 720};

// The panel size for a window size: (min(400, max(280, w - 32)),
// min(560, max(360, h - 96))).
QSize chatPanelSizeFor(QSize window);

// What the host reaches outside itself; the defaults are the app's own.
struct ChatHostDeps
{
    std::function<std::optional<UserInfo>()> signedInUser;
    // Opens an address in the browser (the service page opener's launchUrl).
    std::function<void(const QString &url)> launchUrl;
    // Writes and deletes the view's active marker (the crash fuse's).
    std::function<QCoro::Task<>(QString stamp)> writeActiveMarker;
    std::function<QCoro::Task<>()> deleteActiveMarker;
    std::function<ChatSettings()> settings;
    WebviewFuse *fuse = nullptr;
    SupportGate *gate = nullptr;
    AppLifecycle *lifecycle = nullptr;
};
ChatHostDeps defaultChatHostDeps();

class CrispRealtimeWebviewHost final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool panelVisible READ isPanelVisible NOTIFY panelVisibleChanged)
    Q_PROPERTY(QString connectionState READ connectionStateName NOTIFY connectionStateChanged)
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY unreadCountChanged)
    Q_PROPERTY(QVariant lastMessage READ lastMessageValue NOTIFY lastMessageChanged)
    Q_PROPERTY(int panelWidth READ panelWidth NOTIFY panelSizeChanged)
    Q_PROPERTY(int panelHeight READ panelHeight NOTIFY panelSizeChanged)

public:
    explicit CrispRealtimeWebviewHost(ChatHostDeps deps, QObject *parent = nullptr);
    ~CrispRealtimeWebviewHost() override;

    // Creates the view if needed, attaches the ball, shows the panel; true
    // when shown. Never throws.
    QCoro::Task<bool> openPanel(QObject *context);
    Q_INVOKABLE void requestOpenPanel(QObject *context);
    Q_INVOKABLE void closePanel(bool sendClose);
    bool isPanelVisible() const { return m_panelVisible; }
    Q_INVOKABLE void attachBall(QObject *context);
    // Creates the view without showing the panel.
    QCoro::Task<> startHiddenSupportListener(QObject *context);
    // True when a view exists or was made. Throws when the context has no
    // overlay.
    QCoro::Task<bool> ensureWebView(QObject *context);
    // Disposes view and ball; with forceClean also wipes the pages' storage
    // and cookies, with or without a live view.
    QCoro::Task<> disposeAll(bool forceClean = false);
    QCoro::Task<> disposeSupportWebView(QString reason);
    Q_INVOKABLE void removeSupportBallOverlay();
    void runJs(const QString &script, const QString &op);
    // Builds the configured chat web view for the panel; parent is the item
    // it fills. Null without a factory.
    Q_INVOKABLE QObject *buildWebView(QObject *parent);
    Q_INVOKABLE void touchActivity();
    // The signed-in user's support gate is fresh.
    bool isSupportActive() const;
    // Gives a changed identity to a ready page.
    void pushSupportIdentity();
    Q_INVOKABLE void setBallContext(QObject *context) { m_ballContext = context; }

    int unreadCount() const { return m_unreadCount; }
    const std::optional<SupportMessagePreview> &lastMessage() const { return m_lastMessage; }
    QVariant lastMessageValue() const;
    SupportConnectionState connectionState() const { return m_connectionState; }
    QString connectionStateName() const { return supportConnectionStateName(m_connectionState); }
    QSize panelSize() const { return m_panelSize; }
    int panelWidth() const { return m_panelSize.width(); }
    int panelHeight() const { return m_panelSize.height(); }
    bool hasPanelEntry() const { return m_panelEntry != nullptr; }
    bool hasBallEntry() const { return m_ballEntry != nullptr; }
    bool crispReady() const { return m_crispReady; }
    int rebuildAttempts() const { return m_rebuildAttempts; }
    SupportWebView *webView() const { return m_webView.get(); }

    // One bridge event of the page.
    void handleBridgeEvent(const QString &type, const QVariant &payload);
    NavigationDecision decideNavigation(const QUrl &url);
    void onCreateWindowRequest(const QUrl &url);
    void onPageLoaded(const QUrl &url);
    void onMainFrameError(const QString &description);

signals:
    void panelVisibleChanged();
    void connectionStateChanged();
    void unreadCountChanged();
    void lastMessageChanged();
    void panelSizeChanged();

private:
    QCoro::Task<bool> createWebView(QPointer<QObject> context);
    void startHeartbeatWatchdog();
    void heartbeatTick();
    QCoro::Task<> rebuildWebView();
    void idleTick();
    void dropPanelEntry();
    void rebuildPanel();
    void setPanelVisible(bool visible);
    void setConnectionState(SupportConnectionState state);
    void setUnreadCount(int count);
    void setLastMessage(std::optional<SupportMessagePreview> message);
    void onLifecycle(AppLifecycleState state);
    QCoro::Task<> resumeRecreateListener(QPointer<QObject> context);
    QString signedInUserId() const;
    bool machineSafe() const;

    ChatHostDeps m_deps;
    int m_unreadCount = 0;
    std::optional<SupportMessagePreview> m_lastMessage;
    bool m_panelVisible = false;
    SupportConnectionState m_connectionState = SupportConnectionState::loading;
    std::unique_ptr<OverlayEntry> m_ballEntry;
    std::unique_ptr<OverlayEntry> m_panelEntry;
    std::unique_ptr<SupportWebView> m_webView;
    QSize m_panelSize = kChatDefaultPanelSize;
    bool m_crispReady = false;
    QMetaObject::Connection m_lifecycleConnection;
    QString m_identityUserId;
    int m_hostGeneration = 0;
    std::optional<OneShot<bool>> m_pendingCreate;
    std::optional<qint64> m_lastHeartbeatAt;
    std::optional<qint64> m_readySince;
    qint64 m_lastActivityAt = 0;
    std::unique_ptr<Timer> m_heartbeatWatchdog;
    std::unique_ptr<Timer> m_safeTimer;
    std::unique_ptr<Timer> m_readyTimeout;
    std::unique_ptr<Timer> m_idleTimer;
    std::unique_ptr<Timer> m_probeTimer;
    std::optional<qint64> m_lastRebuildAt;
    int m_rebuildAttempts = 0;
    QPointer<QObject> m_ballContext;
    // The page now loaded is an https page on a chat host.
    bool m_pageIsChat = false;
};

// The process-wide host, made on first use with the app's own deps.
CrispRealtimeWebviewHost &crispRealtimeWebviewHost();
// Tests install their own host (not owned); empty means the process-wide one.
inline Replaceable<CrispRealtimeWebviewHost *> &installedChatHost()
{
    return processWideSlot<CrispRealtimeWebviewHost *>();
}

// The fallback chat page's owner, as the host reaches it: opens it on the
// root overlay (throws when it cannot) and disposes it on sign-out.
class SupportChatPageOwner
{
public:
    virtual ~SupportChatPageOwner() = default;
    virtual void openCrispChatOverlay(QObject *context) = 0;
    virtual QCoro::Task<> dispose(bool forceClean) = 0;
};
// Installed by the chat page's owner; empty means none, and the browser opens.
inline Replaceable<SupportChatPageOwner *> &installedSupportChatPage()
{
    return processWideSlot<SupportChatPageOwner *>();
}

// The one support entry: the realtime panel, else the chat page, else the
// website in the browser. Never throws.
class CrispCustomerService final
{
public:
    explicit CrispCustomerService(CrispRealtimeWebviewHost &host, ChatHostDeps deps);
    QCoro::Task<> openCrispOverlay(QObject *context);
    QCoro::Task<bool> tryRealtimePanel(QObject *context);

private:
    CrispRealtimeWebviewHost &m_host;
    ChatHostDeps m_deps;
};
CrispCustomerService &crispCustomerService();

} // namespace bw
