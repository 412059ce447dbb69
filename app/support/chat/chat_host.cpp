/*
 * Drives the support chat from creation to sign-out. A request enters through
 * CrispCustomerService, which prepares the fuse and asks the gate before the host's openPanel;
 * that runs ensureWebView and createWebView, which insert an overlay entry, and the panel's view
 * then calls back into buildWebView for the web page itself. From there, page events move the
 * shared state (m_crispReady, m_connectionState, the heartbeat stamps) that the timers read.
 * Teardown goes through disposeSupportWebView, whose m_hostGeneration bump also makes a creation
 * still waiting give up. Since coroutines suspend midway, they check a QPointer to the host before
 * touching members again.
 */
#include "support/chat/chat_host.h"

#include "account/auth_service.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "shell/service_page_opener.h"
#include "shell/startup_failure_report.h"
#include "support/chat/chat_bridge.h"
#include "support/webview_fuse.h"

#include <exception>

namespace bw {

namespace {

// A null pointer and an exception not derived from std::exception both fall through to "unknown
// error", so the log lines built from this have text either way. Rethrowing is how the message is
// reached, because an exception_ptr can't be read directly.
QString errorText(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

} // namespace

// QML compares these strings, so changing one breaks the panel's views. The switch has no default,
// which lets a compiler warn when an enumerator is added; the return after it covers a value
// outside the enum.
QString supportConnectionStateName(SupportConnectionState state)
{
    switch (state) {
    case SupportConnectionState::loading: return QStringLiteral("loading");
    case SupportConnectionState::ready: return QStringLiteral("ready");
    case SupportConnectionState::error: return QStringLiteral("error");
    }
    return QStringLiteral("loading");
}

// The lower bounds are applied after the margins, so they win in a small window: 300x400 gives
// max(280, 268) = 280 by max(360, 304) = 360. A middle case, 400x500, gives 368 by 404. 1280x720
// reaches both upper bounds and gives 400x560, the same as kChatDefaultPanelSize. In a window
// narrower than 280 the panel is wider than the window.
QSize chatPanelSizeFor(QSize window)
{
    return {std::min(400, std::max(280, window.width() - 32)), std::min(560, std::max(360, window.height() - 96))};
}

// The pointers are borrowed: fuse, gate and lifecycle belong to the process and must outlive
// whoever gets these deps. The two marker callbacks finish without suspending, but are coroutines
// so that a replacement may wait.
ChatHostDeps defaultChatHostDeps()
{
    ChatHostDeps deps;
    deps.signedInUser = [] { return AuthService::instance().currentUser().value(); };
    // Dropping the task doesn't cancel it: a QCoro task starts at once and runs on after its Task
    // object is gone. The result of the opening is not looked at.
    deps.launchUrl = [](const QString &url) { QCoro::Task<bool> opening = bw::launchUrl(url); };
    deps.writeActiveMarker = [](QString stamp) -> QCoro::Task<> {
        webviewFuse().writeActiveMarker(stamp);
        co_return;
    };
    deps.deleteActiveMarker = []() -> QCoro::Task<> {
        webviewFuse().deleteActiveMarker();
        co_return;
    };
    deps.settings = [] { return chatSettings(); };
    deps.fuse = &webviewFuse();
    deps.gate = &supportGate();
    deps.lifecycle = &appLifecycle();
    return deps;
}

CrispRealtimeWebviewHost::CrispRealtimeWebviewHost(ChatHostDeps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_lastActivityAt(clock().nowMs())
{
}

// Members would otherwise go in reverse order of declaration, the web view before the panel entry
// that shows it. Resetting the entries here takes the panel and the ball down first.
CrispRealtimeWebviewHost::~CrispRealtimeWebviewHost()
{
    disconnect(m_lifecycleConnection);
    m_panelEntry.reset();
    m_ballEntry.reset();
}

// An empty string means nobody is signed in. That covers a missing callback, no user, and a user
// whose id is 0; id 42 gives "42". Callers test isEmpty() and needn't check the callback again.
QString CrispRealtimeWebviewHost::signedInUserId() const
{
    if (!m_deps.signedInUser)
        return {};
    const std::optional<UserInfo> user = m_deps.signedInUser();
    return user && user->id != 0 ? QString::number(user->id) : QString();
}

// Without a fuse the machine counts as not safe, so closePanel then disposes the view instead of
// keeping it hidden.
bool CrispRealtimeWebviewHost::machineSafe() const { return m_deps.fuse && m_deps.fuse->safe(); }

bool CrispRealtimeWebviewHost::isSupportActive() const
{
    const QString userId = signedInUserId();
    return !userId.isEmpty() && m_deps.gate && m_deps.gate->isSupportActive(userId);
}

// Like the setters below, returns early when the value is unchanged, so that bindings aren't run
// again for nothing. It changes the property alone; the panel entry's own copy of panelVisible
// follows with rebuildPanel.
void CrispRealtimeWebviewHost::setPanelVisible(bool visible)
{
    if (m_panelVisible == visible)
        return;
    m_panelVisible = visible;
    emit panelVisibleChanged();
}

void CrispRealtimeWebviewHost::setConnectionState(SupportConnectionState state)
{
    if (m_connectionState == state)
        return;
    m_connectionState = state;
    emit connectionStateChanged();
}

void CrispRealtimeWebviewHost::setUnreadCount(int count)
{
    if (m_unreadCount == count)
        return;
    m_unreadCount = count;
    emit unreadCountChanged();
}

void CrispRealtimeWebviewHost::setLastMessage(std::optional<SupportMessagePreview> message)
{
    if (m_lastMessage == message)
        return;
    m_lastMessage = std::move(message);
    emit lastMessageChanged();
}

// An invalid QVariant stands for no message at all. A message that wasn't plain text has an empty
// text but still gives a valid QVariant, so the two can be told apart.
QVariant CrispRealtimeWebviewHost::lastMessageValue() const
{
    return m_lastMessage ? QVariant(m_lastMessage->text) : QVariant();
}

// Restarts the idle span that idleTick measures. Heartbeats and unread counts don't call it, so a
// page that is merely alive doesn't hold off the teardown.
void CrispRealtimeWebviewHost::touchActivity() { m_lastActivityAt = clock().nowMs(); }

// The recipe copies panelVisible and the size when it is built, so callers change the member first
// and rebuild after; the other way round the panel would show the old value.
void CrispRealtimeWebviewHost::rebuildPanel()
{
    if (m_panelEntry)
        m_panelEntry->rebuild();
}

// The host and the context may both go away while the view is being made, hence the two guards. A
// lost context still lets the panel show, just without attaching a ball.
QCoro::Task<bool> CrispRealtimeWebviewHost::openPanel(QObject *context)
{
    QPointer<CrispRealtimeWebviewHost> self(this);
    QPointer<QObject> guard(context);
    try {
        // A page that failed to load (the chat out of reach when it was made)
        // would show the same failure for the rest of the run: opened again,
        // the view is made anew and loads again, on the network as it is now.
        if (m_panelEntry && m_connectionState == SupportConnectionState::error && !m_pendingCreate)
            co_await disposeSupportWebView(QStringLiteral("opened again after a failed load"));
        if (!self)
            co_return false;
        const bool made = co_await ensureWebView(context);
        if (!self)
            co_return false;
        // The entry is tested as well as the result, because a caller that shared another's
        // creation resumes later and the panel may have been disposed by then.
        if (!made || !m_panelEntry)
            co_return false;
        if (guard && rootOverlay().isMounted(guard))
            attachBall(guard);
        touchActivity();
        // An existing view may have been made for another account, so the identity is brought up
        // to date before the panel shows.
        pushSupportIdentity();
        setPanelVisible(true);
        rebuildPanel();
        // A page that isn't ready can't take the command yet. m_panelVisible is already true here,
        // so the "ready" event sends chat:open itself when it comes.
        if (m_crispReady)
            runJs(kChatOpenScript, QStringLiteral("chat:open"));
        co_return true;
    } catch (...) {
        appLog(QStringLiteral("[crisp-host] openPanel failed: ") + errorText(std::current_exception()) +
               QStringLiteral(" (fallback to browser)"));
    }
    co_return false;
}

void CrispRealtimeWebviewHost::requestOpenPanel(QObject *context) { QCoro::Task<bool> opening = openPanel(context); }

// sendClose is false when the page reported its own closing and needn't be told. Hiding comes
// before the script, so a chat_closed event that follows from it finds the panel hidden and
// doesn't enter here again.
void CrispRealtimeWebviewHost::closePanel(bool sendClose)
{
    touchActivity();
    setPanelVisible(false);
    rebuildPanel();
    if (sendClose)
        runJs(kChatCloseScript, QStringLiteral("chat:close"));
    // A view is kept running out of sight only on a machine the fuse has marked safe. Elsewhere it
    // is disposed at once, which also deletes the active marker, so replies stop arriving until
    // the panel is opened again.
    if (!machineSafe())
        QCoro::Task<> disposing = disposeSupportWebView(QStringLiteral("panel closed before webview_safe"));
}

// Does nothing when a ball is already there, so openPanel can call it at each opening. A failure
// is logged and swallowed: the chat works without its ball. m_ballContext isn't set here, but by
// the ball through setBallContext.
void CrispRealtimeWebviewHost::attachBall(QObject *context)
{
    if (m_ballEntry)
        return;
    try {
        QPointer<CrispRealtimeWebviewHost> self(this);
        m_ballEntry = rootOverlay().insert(context, [self] {
            OverlayEntryRecipe recipe{QStringLiteral("SupportBall"), {}};
            recipe.properties.insert(QStringLiteral("host"), QVariant::fromValue<QObject *>(self.data()));
            return recipe;
        });
        // The connection outlives the ball on an idle teardown, so it is made only when there is
        // none yet; a second one would run onLifecycle twice for each change.
        if (!m_lifecycleConnection && m_deps.lifecycle)
            m_lifecycleConnection = connect(m_deps.lifecycle, &AppLifecycle::stateChanged, this,
                                            &CrispRealtimeWebviewHost::onLifecycle);
        touchActivity();
        m_idleTimer.reset();
        m_idleTimer = clock().periodic(kChatIdleTickMs, [this] { idleTick(); });
        appLog(QStringLiteral("[crisp-host] floating ball attached"));
    } catch (...) {
        appLog(QStringLiteral("[crisp-host] attachBall failed: ") + errorText(std::current_exception()) +
               QStringLiteral(" (fail-open, no ball)"));
    }
}

// Ticks come every 5 minutes and the limit is 15, so the teardown falls up to one tick late. With
// ticks at minutes 5, 10, 15 and 20 and the last activity at minute 1, the tick at 15 sees 14
// minutes and waits; the one at 20 sees 19 and tears down. A visible panel doesn't count as idle,
// and closePanel restarts the span.
void CrispRealtimeWebviewHost::idleTick()
{
    if (m_panelVisible)
        return;
    if (clock().nowMs() - m_lastActivityAt < kChatIdleTeardownMs)
        return;
    appLog(QStringLiteral(
        "[crisp-host] idle 15min — tearing down webview + ball (support returns via 设置→在线客服)"));
    // The task runs at once up to its first suspension, so the panel is already dropped when the
    // ball is removed on the next line.
    QCoro::Task<> disposing = disposeSupportWebView(QStringLiteral("idle teardown"));
    removeSupportBallOverlay();
}

// The panel entry is inserted with m_panelVisible as it stands, false unless the panel was opened
// meanwhile, so the page loads unseen. Exceptions of ensureWebView pass through to the caller.
QCoro::Task<> CrispRealtimeWebviewHost::startHiddenSupportListener(QObject *context)
{
    QPointer<CrispRealtimeWebviewHost> self(this);
    const bool made = co_await ensureWebView(context);
    if (self && made)
        appLog(QStringLiteral("[crisp-host] hidden listener running (webview_safe machine)"));
}

// Keeps creation to one at a time. The first caller puts a OneShot in m_pendingCreate and does the
// work; callers that come while it waits get the same result, or the same exception, from that
// OneShot instead of inserting a second panel.
QCoro::Task<bool> CrispRealtimeWebviewHost::ensureWebView(QObject *context)
{
    if (m_panelEntry)
        co_return true;
    if (m_pendingCreate) {
        // Copied out of the member, which the creating call resets before it completes; the copies
        // share one state, so this one still gets the result.
        const OneShot<bool> pending = *m_pendingCreate;
        co_return co_await pending;
    }
    OneShot<bool> pending;
    m_pendingCreate = pending;
    QPointer<CrispRealtimeWebviewHost> self(this);
    std::exception_ptr failure;
    bool made = false;
    try {
        made = co_await createWebView(QPointer<QObject>(context));
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before the waiters are told, so that whoever resumes finds no creation pending and
    // may start a new one. The sameAs test leaves another call's OneShot alone.
    if (self && m_pendingCreate && m_pendingCreate->sameAs(pending))
        m_pendingCreate.reset();
    if (failure) {
        pending.fail(failure);
        std::rethrow_exception(failure);
    }
    pending.complete(made);
    co_return made;
}

// Returns false when the fuse isn't initialized or is disabled, before any marker is written. A
// context that isn't mounted throws from outside the try block and reaches ensureWebView's
// callers; later failures are logged here and become false.
QCoro::Task<bool> CrispRealtimeWebviewHost::createWebView(QPointer<QObject> context)
{
    if (!m_deps.fuse || !m_deps.fuse->initialized() || m_deps.fuse->disabled())
        co_return false;
    // A context without an overlay reaches the caller.
    if (!rootOverlay().isMounted(context))
        throw NoRootOverlay("the context is not mounted");
    const QSize window = rootOverlay().windowSize(context).value_or(kChatUnknownWindowSize);
    // Remembered before the first suspension. disposeSupportWebView and disposeAll raise
    // m_hostGeneration even when no panel exists yet: if it is 3 here and 4 after the marker is
    // written, a disposal came in between, and the panel must not appear after it.
    const int generation = m_hostGeneration;
    QPointer<CrispRealtimeWebviewHost> self(this);
    bool markerWritten = false;
    try {
        m_identityUserId = signedInUserId();
        if (m_deps.writeActiveMarker) {
            // The marker has to be in place before the entry below can bring a web view to life,
            // since it records that one is active. Each way out below that the host survives
            // without a view deletes it again.
            co_await m_deps.writeActiveMarker(QString::number(clock().nowUs()));
            markerWritten = true;
        }
        if (!self)
            co_return false;
        if (m_hostGeneration != generation) {
            if (m_deps.deleteActiveMarker)
                co_await m_deps.deleteActiveMarker();
            co_return false;
        }
        if (!context)
            throw NoRootOverlay("the context went away during the creation");
        const QSize size = chatPanelSizeFor(window);
        if (size != m_panelSize) {
            m_panelSize = size;
            emit panelSizeChanged();
        }
        // From here to the end of the try block nothing suspends, so no disposal can slip in
        // between these resets, the insertion and the start of the timers.
        m_crispReady = false;
        setConnectionState(SupportConnectionState::loading);
        m_panelEntry = rootOverlay().insert(context, [self] {
            OverlayEntryRecipe recipe{QStringLiteral("SupportPage"), {}};
            // The overlay may build the recipe again after the host is gone; the panel then gets
            // no properties.
            if (!self)
                return recipe;
            recipe.properties.insert(QStringLiteral("host"), QVariant::fromValue<QObject *>(self.data()));
            recipe.properties.insert(QStringLiteral("panelVisible"), self->m_panelVisible);
            recipe.properties.insert(QStringLiteral("panelWidth"), self->m_panelSize.width());
            recipe.properties.insert(QStringLiteral("panelHeight"), self->m_panelSize.height());
            return recipe;
        });
        m_readyTimeout.reset();
        // The timeout changes only the shown state and keeps the view. A slow page that reports
        // "ready" after 25 seconds still turns the state to ready, while a new openPanel before
        // that disposes the view and starts over.
        m_readyTimeout = clock().singleShot(kChatReadyTimeoutMs, [this] {
            if (m_panelEntry && !m_crispReady) {
                setConnectionState(SupportConnectionState::error);
                warn(QStringLiteral("[crisp-host] crisp not ready within 25s — panel shows error state (browser "
                                    "fallback offered)"));
            }
        });
        startHeartbeatWatchdog();
        co_return true;
    } catch (...) {
        const QString error = errorText(std::current_exception());
        if (self) {
            warn(QStringLiteral("[crisp-host] webview creation failed: ") + error + QStringLiteral(" (browser fallback)"));
            dropPanelEntry();
        }
        // The marker is deleted below, outside the handler (no co_await there).
    }
    if (markerWritten && m_deps.deleteActiveMarker)
        co_await m_deps.deleteActiveMarker();
    co_return false;
}

// Started with the panel, though heartbeatTick does nothing until the page is ready; until then
// the ready timeout does the watching.
void CrispRealtimeWebviewHost::startHeartbeatWatchdog()
{
    m_heartbeatWatchdog.reset();
    m_heartbeatWatchdog = clock().periodic(kChatHeartbeatWatchMs, [this] { heartbeatTick(); });
}

// A check every 45 seconds against a 150 second limit finds a silent page between 150 and about
// 195 seconds after its last heartbeat. The "ready" event sets the first stamp, so a page that
// never sends a heartbeat is caught too.
void CrispRealtimeWebviewHost::heartbeatTick()
{
    if (!m_panelEntry || !m_crispReady)
        return;
    const qint64 now = clock().nowMs();
    // Ten minutes since the page became ready forgive earlier rebuilds. Without this, failures
    // spread over a long run would add up and use up the limit. It runs before the stale test, so
    // a rebuild due in this same tick counts as the first.
    if (m_rebuildAttempts > 0 && m_readySince && now - *m_readySince > kChatRebuildForgiveMs)
        m_rebuildAttempts = 0;
    if (m_lastHeartbeatAt && now - *m_lastHeartbeatAt > kChatHeartbeatStaleMs)
        QCoro::Task<> rebuilding = rebuildWebView();
}

// Attempts 1 and 2 dispose the view and make it again; attempt 3 exceeds the limit of 2, so it
// disposes and stops there. The count is raised before the disposal and isn't reset by it, so it
// carries over to the next view.
QCoro::Task<> CrispRealtimeWebviewHost::rebuildWebView()
{
    const qint64 now = clock().nowMs();
    // Two rebuilds are at least 120 seconds apart. A tick that comes too early changes nothing,
    // and a later one tries again if the page is still silent.
    if (m_lastRebuildAt && now - *m_lastRebuildAt < kChatRebuildSpacingMs)
        co_return;
    m_lastRebuildAt = now;
    ++m_rebuildAttempts;
    warn(QStringLiteral("[crisp-host] heartbeat timeout — rebuilding webview (attempt %1/%2)")
             .arg(m_rebuildAttempts)
             .arg(kChatRebuildLimit));
    // Read before the disposal, because dropPanelEntry hides the panel and would lose whether the
    // user had it open.
    const bool wasVisible = m_panelVisible;
    const QPointer<QObject> ballContext = m_ballContext;
    QPointer<CrispRealtimeWebviewHost> self(this);
    co_await disposeSupportWebView(QStringLiteral("heartbeat timeout"));
    if (!self)
        co_return;
    if (m_rebuildAttempts > kChatRebuildLimit) {
        warn(QStringLiteral("[crisp-host] rebuild limit reached — realtime stopped for this session, support "
                            "remains available via browser"));
        co_return;
    }
    // The ball's item serves as the context for the new view. Without a mounted ball the view
    // stays down until support is opened again.
    if (!ballContext || !rootOverlay().isMounted(ballContext))
        co_return;
    try {
        const bool made = co_await ensureWebView(ballContext);
        // Shows the panel again before the page has loaded. No chat:open is sent here; the "ready"
        // event sends it because m_panelVisible is true.
        if (self && made && wasVisible && m_panelEntry) {
            setPanelVisible(true);
            rebuildPanel();
        }
    } catch (...) {
        warn(QStringLiteral("[crisp-host] webview creation failed: ") + errorText(std::current_exception()) +
             QStringLiteral(" (browser fallback)"));
    }
}

// Brings the hidden listener back after a resume if the view is gone but the ball is still there.
// After an idle teardown the ball is gone as well, so a resume leaves support closed.
void CrispRealtimeWebviewHost::onLifecycle(AppLifecycleState state)
{
    if (state != AppLifecycleState::resumed)
        return;
    if (m_panelEntry || !m_ballEntry || !m_ballContext)
        return;
    QCoro::Task<> recreating = resumeRecreateListener(m_ballContext);
}

// Started without anyone awaiting it, so it catches its exceptions itself; otherwise a failure
// would leave no trace. The listener returns only while the signed-in user's support gate is
// active.
QCoro::Task<> CrispRealtimeWebviewHost::resumeRecreateListener(QPointer<QObject> context)
{
    try {
        if (!isSupportActive() || m_panelEntry || !context || !rootOverlay().isMounted(context))
            co_return;
        co_await startHiddenSupportListener(context);
    } catch (...) {
        appLog(QStringLiteral("[crisp-host] resume listener re-creation failed: ") +
               errorText(std::current_exception()) + QStringLiteral(" (fail-open)"));
    }
}

// Does nothing but log when there is no view, so callers needn't check. The callback captures op
// alone and not the host, so an answer that comes after the host is gone does no harm.
void CrispRealtimeWebviewHost::runJs(const QString &script, const QString &op)
{
    if (!m_webView) {
        appLog(QStringLiteral("[crisp-host] runJs skipped op=") + op + QStringLiteral(" (no controller)"));
        return;
    }
    m_webView->runScript(script, [op](bool ok, const QVariant &valueOrError) {
        if (!ok)
            appLog(QStringLiteral("[crisp-host] runJs failed op=") + op + QStringLiteral(": ") +
                   valueOrError.toString());
    });
}

// Reason is taken by value because the coroutine uses it after suspending, when a caller's string
// may be gone. With no panel it still raises the generation, which stops a creation waiting for
// its marker.
QCoro::Task<> CrispRealtimeWebviewHost::disposeSupportWebView(QString reason)
{
    ++m_hostGeneration;
    if (!m_panelEntry)
        co_return;
    // The timers go before the panel, so that none of them acts on a view being taken down. The
    // idle timer stays, as it belongs to the ball.
    m_heartbeatWatchdog.reset();
    m_safeTimer.reset();
    m_readyTimeout.reset();
    dropPanelEntry();
    QPointer<CrispRealtimeWebviewHost> self(this);
    if (m_deps.deleteActiveMarker)
        co_await m_deps.deleteActiveMarker();
    if (self)
        appLog(QStringLiteral("[crisp-host] webview disposed (") + reason + QStringLiteral(")"));
}

// Returns the view's state to that of a host without one, and is used both for disposal and for a
// creation that failed. The marker is left to the caller, since deleting it needs a co_await.
void CrispRealtimeWebviewHost::dropPanelEntry()
{
    if (m_panelEntry) {
        try {
            m_panelEntry->remove();
        } catch (...) {
            appLog(QStringLiteral("[crisp-host] panel overlay remove failed: ") +
                   errorText(std::current_exception()) + QStringLiteral(" (entry dropped anyway)"));
        }
    }
    m_panelEntry.reset();
    m_probeTimer.reset();
    // The view may be running the callback that brought us here.
    if (SupportWebView *view = m_webView.release()) {
        // Disconnected at once because deletion waits for the event loop: events the old view
        // still sends must not change the state of a new one.
        view->disconnect(this);
        view->deleteLater();
    }
    m_readySince.reset();
    m_crispReady = false;
    // An error state is cleared too, so the next openPanel doesn't take it for a failed load.
    setConnectionState(SupportConnectionState::loading);
    setPanelVisible(false);
}

// The idle timer lives and dies with the ball, and is stopped even if the ball was already gone. A
// remove() that throws still ends with the entry dropped, so attachBall can insert a new one.
void CrispRealtimeWebviewHost::removeSupportBallOverlay()
{
    m_idleTimer.reset();
    if (m_ballEntry) {
        try {
            m_ballEntry->remove();
        } catch (...) {
            appLog(QStringLiteral("[crisp-host] ball overlay remove failed: ") + errorText(std::current_exception()) +
                   QStringLiteral(" (entry dropped anyway)"));
        }
    }
    m_ballEntry.reset();
}

// The order matters: stop a creation under way, clear storage while a view still exists to run the
// script, dispose the view, then wipe the profile. The two waits on the web view are limited to 5
// seconds each, so a page that doesn't answer can't hold up sign-out for good.
QCoro::Task<> CrispRealtimeWebviewHost::disposeAll(bool forceClean)
{
    QPointer<CrispRealtimeWebviewHost> self(this);
    try {
        // Raised before waiting, so that a creation held at its marker sees the change, deletes
        // the marker and ends with false. Waiting first would let it finish its panel.
        ++m_hostGeneration;
        if (m_pendingCreate) {
            const OneShot<bool> pending = *m_pendingCreate;
            try {
                (void)co_await pending;
            } catch (...) {
                appLog(QStringLiteral("[crisp-host] disposeAll: in-flight create errored: ") +
                       errorText(std::current_exception()));
            }
            if (!self)
                co_return;
        }
        const bool hadView = m_webView != nullptr;
        if (forceClean && hadView) {
            OneShot<bool> cleared;
            // The lambda holds its own copy of the OneShot, so an answer that comes after the 5
            // seconds still has something to complete.
            m_webView->runScript(kChatClearStorageScript, [cleared](bool ok, const QVariant &error) mutable {
                if (!ok)
                    appLog(QStringLiteral("[crisp-host] localStorage clear failed: ") + error.toString());
                cleared.complete(ok);
            });
            (void)co_await cleared.wait(5000);
            if (!self)
                co_return;
        }
        co_await disposeSupportWebView(forceClean ? QStringLiteral("logout forceClean") : QStringLiteral("disposeAll"));
        if (!self)
            co_return;
        removeSupportBallOverlay();
        setUnreadCount(0);
        setLastMessage(std::nullopt);
        // Otherwise a resume would still reach this host after sign-out. The member is emptied so
        // that the next attachBall connects anew.
        if (m_lifecycleConnection) {
            disconnect(m_lifecycleConnection);
            m_lifecycleConnection = {};
        }
        // Sign-out always wipes the profile, view or not: an idle teardown
        // must not hand the previous account's conversation to the next one.
        if (forceClean) {
            if (SupportWebViewFactory *factory = installedSupportWebViewFactory().current()) {
                OneShot<bool> wiped;
                factory->wipeProfile([wiped]() mutable { wiped.complete(true); });
                if (!(co_await wiped.wait(5000)))
                    appLog(QStringLiteral("[crisp-host] deleteAllCookies failed: timed out"));
            }
        }
    } catch (...) {
        appLog(QStringLiteral("[crisp-host] disposeAll failed: ") + errorText(std::current_exception()) +
               QStringLiteral(" (fail-open)"));
    }
}

// Hands a new account to a page that is already loaded. It skips a page that isn't ready, since
// onPageLoaded gives the identity there, and one that isn't a chat page, which must not receive
// it. If user 7 was pushed and 9 is now signed in, the script runs once; the next call finds 9
// stored and does nothing.
void CrispRealtimeWebviewHost::pushSupportIdentity()
{
    const QString userId = signedInUserId();
    if (userId.isEmpty() || userId == m_identityUserId || !m_crispReady || !m_pageIsChat)
        return;
    m_identityUserId = userId;
    // The callback isn't tested again: a non-empty userId proves that it is set.
    runJs(buildSessionDataScript(chatIdentityPairs(m_deps.signedInUser())), QStringLiteral("session:data"));
    appLog(QStringLiteral("[crisp-host] identity hot-updated via session:data"));
}

// The host owns the view and the caller gets just its item. Calling again while a view exists
// returns the same item, so a panel that is built twice doesn't load a second page.
QObject *CrispRealtimeWebviewHost::buildWebView(QObject *parent)
{
    if (m_webView)
        return m_webView->item();
    SupportWebViewFactory *factory = installedSupportWebViewFactory().current();
    if (!factory) {
        appLog(QStringLiteral("[crisp-host] no web view on this build (browser fallback)"));
        // With the error state set, the panel can offer the browser, and a later openPanel makes
        // the panel anew and asks for a factory again.
        setConnectionState(SupportConnectionState::error);
        return nullptr;
    }
    const ChatSettings settings = m_deps.settings ? m_deps.settings() : chatSettings();
    SupportWebViewConfig config;
    config.initialUrl = settings.embedUrl();
    config.userAgent = kChatUserAgent;
    QPointer<CrispRealtimeWebviewHost> self(this);
    // The view may ask after the host is gone, so these callbacks hold a QPointer and cancel in
    // that case instead of reaching a dead object.
    config.decideNavigation = [self](const QUrl &url) {
        return self ? self->decideNavigation(url) : NavigationDecision::cancel;
    };
    config.onCreateWindowRequest = [self](const QUrl &url) {
        if (self)
            self->onCreateWindowRequest(url);
    };
    m_webView = factory->create(config, parent);
    if (!m_webView)
        return nullptr;
    SupportWebView *view = m_webView.get();
    // Connected before load(), so that no event of the first page is missed.
    connect(view, &SupportWebView::bridgeEvent, this, &CrispRealtimeWebviewHost::handleBridgeEvent);
    connect(view, &SupportWebView::pageLoaded, this, &CrispRealtimeWebviewHost::onPageLoaded);
    connect(view, &SupportWebView::mainFrameError, this, &CrispRealtimeWebviewHost::onMainFrameError);
    view->load(config.initialUrl);
    return view->item();
}

// Connected to a signal of the view, and Qt doesn't support exceptions leaving a slot, so
// everything is caught here. An event type not listed is ignored.
void CrispRealtimeWebviewHost::handleBridgeEvent(const QString &type, const QVariant &payload)
{
    try {
        if (type == QLatin1String("ready")) {
            const qint64 now = clock().nowMs();
            m_crispReady = true;
            m_lastHeartbeatAt = now;
            m_readySince = now;
            touchActivity();
            // The page made it in time, so the 25 second timeout must not turn the state to error
            // any more.
            m_readyTimeout.reset();
            setConnectionState(SupportConnectionState::ready);
            appLog(QStringLiteral("[crisp-host] crisp session ready"));
            if (!machineSafe() && !m_safeTimer) {
                SupportWebView *view = m_webView.get();
                // The machine is marked safe once the page has stayed ready for 10 seconds. The
                // view pointer is only compared, not followed: if the view was replaced meanwhile,
                // the old timer must not vouch for the new one.
                m_safeTimer = clock().singleShot(kChatSafeAfterReadyMs, [this, view] {
                    if (m_panelEntry && m_crispReady && m_webView.get() == view && m_deps.fuse)
                        m_deps.fuse->markSafe();
                });
            }
            if (m_panelVisible)
                runJs(kChatOpenScript, QStringLiteral("chat:open(ready)"));
        } else if (type == QLatin1String("heartbeat")) {
            m_lastHeartbeatAt = clock().nowMs();
        } else if (type == QLatin1String("unread")) {
            setUnreadCount(unreadCountFromPayload(payload));
        } else if (type == QLatin1String("message_received")) {
            const QString text = payload.typeId() == QMetaType::QString ? payload.toString() : QString();
            setLastMessage(SupportMessagePreview{text});
            touchActivity();
            const QString userId = signedInUserId();
            // A reply from support refreshes the gate, which lets a later resume bring the
            // listener back for this user.
            if (!userId.isEmpty() && m_deps.gate)
                m_deps.gate->markSupportActive(userId);
        } else if (type == QLatin1String("chat_closed")) {
            // A closing we asked for ourselves comes back with the panel already hidden and is
            // skipped here.
            if (m_panelVisible)
                closePanel(false);
        } else if (type == QLatin1String("diag")) {
            appLog(QStringLiteral("[crisp-host] page diag: ") + chatPayloadLogText(payload));
        } else if (type == QLatin1String("load_error")) {
            appLog(QStringLiteral("[crisp-host] crisp SDK load error (payload=") + chatPayloadLogText(payload) +
                   QStringLiteral(")"));
            setConnectionState(SupportConnectionState::error);
        }
    } catch (...) {
        appLog(QStringLiteral("[crisp-host] bridge event handling failed: ") + errorText(std::current_exception()));
    }
}

// Keeps the view on the chat: an empty address, the listed schemes, the local page's host and
// https chat hosts load inside. Everything else is cancelled here and handed to launchUrl, so a
// link in a message opens in the browser and the chat stays where it is.
NavigationDecision CrispRealtimeWebviewHost::decideNavigation(const QUrl &url)
{
    if (url.isEmpty())
        return NavigationDecision::allow;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("wss") || scheme == QLatin1String("ws") || scheme == QLatin1String("data") ||
        scheme == QLatin1String("blob") || scheme == QLatin1String("about"))
        return NavigationDecision::allow;
    const ChatSettings settings = m_deps.settings ? m_deps.settings() : chatSettings();
    const QString host = url.host().toLower();
    // An address without a host must not match a localPageHost that is empty. The host is
    // lowercased but the setting is compared as it stands, so localPageHost has to be lower case.
    if (!host.isEmpty() && host == settings.localPageHost)
        return NavigationDecision::allow;
    if (scheme == QLatin1String("https") && settings.isChatHost(host))
        return NavigationDecision::allow;
    if (m_deps.launchUrl)
        m_deps.launchUrl(url.toString());
    return NavigationDecision::cancel;
}

// A page that wants a new window gets the browser, whatever the address; no second web view is
// made, and decideNavigation isn't asked.
void CrispRealtimeWebviewHost::onCreateWindowRequest(const QUrl &url)
{
    const QString text = url.toString();
    if (!text.isEmpty() && m_deps.launchUrl)
        m_deps.launchUrl(text);
}

// Runs for each page the view finishes, and what happens depends on which page it is. A chat page
// gets the hook script with the user's identity and turns ready later, through its "ready" event.
// A page that isn't https, or has no host, is shown for 4 seconds before the chat is tried again.
void CrispRealtimeWebviewHost::onPageLoaded(const QUrl &url)
{
    const ChatSettings settings = m_deps.settings ? m_deps.settings() : chatSettings();
    // Only an https page on the chat domain (or a subdomain) gets the
    // identity; a host that merely ends with the domain is someone else's.
    m_pageIsChat = settings.isChatPage(url);
    if (m_pageIsChat) {
        // Stored along with the hook, so that pushSupportIdentity doesn't send the same user a
        // second time.
        m_identityUserId = signedInUserId();
        const QString hook = buildHookScript(chatIdentityPairs(m_deps.signedInUser ? m_deps.signedInUser() : std::nullopt));
        if (m_webView)
            m_webView->runScript(hook, [](bool ok, const QVariant &error) {
                if (!ok)
                    appLog(QStringLiteral("[crisp-host] hook injection failed: ") + error.toString());
            });
        return;
    }
    if (url.scheme() == QLatin1String("https") && !url.host().isEmpty())
        return; // a foreign page never passes decideNavigation; nothing to probe from it
    // Ready here means that the page on view may be shown, not that the chat runs: m_crispReady
    // stays as it is, so chat scripts still wait.
    setConnectionState(SupportConnectionState::ready);
    SupportWebView *view = m_webView.get();
    // Assigning replaces an earlier probe, so there is one pending at most. If the chat again ends
    // on such a page, this method runs again and sets the next probe, repeating until the chat
    // page loads. The view is compared so that a probe doesn't steer a newer one.
    m_probeTimer = clock().singleShot(kChatProbeReturnMs, [this, view] {
        if (!m_webView || m_webView.get() != view || !m_panelEntry)
            return;
        setConnectionState(SupportConnectionState::loading);
        const ChatSettings now = m_deps.settings ? m_deps.settings() : chatSettings();
        m_webView->load(now.embedUrl());
    });
}

void CrispRealtimeWebviewHost::onMainFrameError(const QString &description)
{
    appLog(QStringLiteral("[crisp-host] main frame load error: ") + description);
    setConnectionState(SupportConnectionState::error);
}

// An installed host is looked up on each call and comes first. The fallback is made once and
// deliberately not deleted, so its destructor doesn't run during process exit, when the objects it
// points to may be gone.
CrispRealtimeWebviewHost &crispRealtimeWebviewHost()
{
    if (CrispRealtimeWebviewHost *installed = installedChatHost().current())
        return *installed;
    static auto *host = new CrispRealtimeWebviewHost(defaultChatHostDeps());
    return *host;
}

CrispCustomerService::CrispCustomerService(CrispRealtimeWebviewHost &host, ChatHostDeps deps)
    : m_host(host), m_deps(std::move(deps))
{
}

// False means that the caller should use the next way to open support, whatever the cause: gate
// closed, context gone, no view, or an exception.
QCoro::Task<bool> CrispCustomerService::tryRealtimePanel(QObject *context)
{
    QPointer<QObject> guard(context);
    try {
        if (m_deps.fuse)
            co_await m_deps.fuse->initAtStartup();
        if (!m_deps.gate || !m_deps.gate->isRealtimeAllowed())
            co_return false;
        const std::optional<UserInfo> user = m_deps.signedInUser ? m_deps.signedInUser() : std::nullopt;
        // Marked before the panel opens, so the user's support counts as active even if the
        // realtime panel fails.
        if (user && user->id != 0)
            m_deps.gate->markSupportActive(QString::number(user->id));
        if (!guard || !rootOverlay().isMounted(guard))
            co_return false;
        const bool shown = co_await m_host.openPanel(guard);
        if (!shown)
            appLog(QStringLiteral("[CrispCustomerService] realtime panel unavailable → platform fallback"));
        co_return shown;
    } catch (...) {
        appLog(QStringLiteral("[CrispCustomerService] realtime attempt threw: ") + errorText(std::current_exception()) +
               QStringLiteral(" → platform fallback"));
    }
    co_return false;
}

// Tries the three ways in order. If the context went away during the first, nothing more is
// opened, not even the browser.
QCoro::Task<> CrispCustomerService::openCrispOverlay(QObject *context)
{
    QPointer<QObject> guard(context);
    if (co_await tryRealtimePanel(context))
        co_return;
    if (!guard || !rootOverlay().isMounted(guard))
        co_return;
    try {
        SupportChatPageOwner *page = installedSupportChatPage().current();
        // Thrown so that a missing page and one that fails to open take the same path, to the
        // website in the browser.
        if (!page)
            throw std::runtime_error("no chat page is installed");
        page->openCrispChatOverlay(guard);
    } catch (...) {
        appLog(QStringLiteral("[CrispCustomerService] Failed to open overlay: ") + errorText(std::current_exception()));
        if (m_deps.launchUrl)
            m_deps.launchUrl(QStringLiteral("https://") + builtInSiteHost() + QLatin1Char('/'));
    }
}

// The host is bound on the first call and kept, so a host installed after that is not used by this
// service.
CrispCustomerService &crispCustomerService()
{
    static CrispCustomerService service(crispRealtimeWebviewHost(), defaultChatHostDeps());
    return service;
}

} // namespace bw
