/*
 * Drives the chat page from creation to ready or failed. webViewCreated starts a timer, writes the
 * page file and returns its URL; the page then answers through its title or console, and whichever
 * of the answer, a load failure or the timeout comes first ends the loading state. A failure can
 * still follow a ready page, but a late ready does not undo a failure. reconnect puts the state
 * back to loading, and the next webViewCreated starts the cycle again.
 */
#include "support/chat/chat_page_state.h"

#include "models/state/account_session.h"
#include "support/chat/chat_settings.h"
#include "support/chat/crisp_chat_manager.h"
#include "support/chat/support_openers.h"

namespace bw {

ChatPageState::ChatPageState(QObject *parent) : ChatPageState(crispChatManager(), parent) {}

ChatPageState::ChatPageState(CrispChatManager &manager, QObject *parent) : QObject(parent), m_manager(&manager)
{
    // The check has one answer on this platform; the first page stores it.
    if (!manager.cachedAvailability())
        manager.setCachedAvailability(true);
    m_available = *manager.cachedAvailability();
    connect(&manager, &CrispChatManager::visibleChanged, this, &ChatPageState::shownChanged);
}

ChatPageState::~ChatPageState() = default;

bool ChatPageState::shown() const
{
    return m_manager && m_manager->visible();
}

QString ChatPageState::webViewCreated(bool dark)
{
    // Started before the file is written, so the steps below can fail through markFailed, which
    // also stops the timer.
    startReadinessTimer();
    try {
        const SupportChatIdentity identity = supportChatIdentity(accountSession().currentUser(), chatSettings().websiteId);
        const QString html = buildChatPageHtml(chatPageTheme(dark), identity, chatSettings().loaderUrl);
        Expected<QString, QString> written = writeChatPageFile(html, clock().nowMs());
        if (!written) {
            markFailed();
            return {};
        }
        m_pageFile = *written;
        // Recorded so that the manager's deletePageFiles, called from reconnect, knows about this
        // file.
        if (m_manager)
            m_manager->recordPageFile(m_pageFile);
        return QUrl::fromLocalFile(m_pageFile).toString(QUrl::FullyEncoded);
    } catch (...) {
        markFailed();
        return {};
    }
}

void ChatPageState::startReadinessTimer()
{
    m_readinessTimer.reset();
    QPointer<ChatPageState> self(this);
    // The state is set here directly, because markFailed would destroy the timer from inside its
    // own callback. A page that is no longer loading is left alone.
    m_readinessTimer = clock().singleShot(kChatPageReadyMs, [self] {
        if (!self || !self->m_loading)
            return;
        self->m_loading = false;
        self->m_error = true;
        emit self->changed();
    });
}

void ChatPageState::pageSignal(const QString &text)
{
    if (text == kChatPageReady)
        markReady();
    else if (text == kChatPageError)
        markFailed();
}

void ChatPageState::markReady()
{
    m_readinessTimer.reset();
    // After a timeout or failure loading is already false, so a late crisp_ready is ignored and
    // the error stays.
    if (!m_loading)
        return;
    m_loading = false;
    emit changed();
}

void ChatPageState::markFailed()
{
    m_readinessTimer.reset();
    // Repeated failures emit nothing more. A page that was ready has no error set yet, so it
    // passes this test and turns to failed.
    if (!m_loading && m_error)
        return;
    m_loading = false;
    m_error = true;
    emit changed();
}

void ChatPageState::loadFailed(bool mainFrame)
{
    if (mainFrame)
        markFailed();
}

bool ChatPageState::acceptNavigation(const QUrl &url)
{
    switch (decidePageNavigation(url, chatSettings(), m_pageFile)) {
    case PageNavigation::Allow: return true;
    case PageNavigation::Cancel: return false;
    case PageNavigation::OpenInBrowser:
        (void)supportOpenerHooks().launchUrl(url.toString(QUrl::FullyEncoded));
        // The address has gone to the browser, so the page itself stays where it is.
        return false;
    }
    return false;
}

void ChatPageState::newWindowRequested(const QUrl &url)
{
    if (!url.isEmpty())
        (void)supportOpenerHooks().launchUrl(url.toString(QUrl::FullyEncoded));
}

void ChatPageState::reconnect()
{
    if (m_manager) {
        m_manager->deletePageFiles();
        m_manager->setWebView(nullptr);
    }
    // With no page file known, decidePageNavigation refuses every file URL until webViewCreated
    // has written a new one.
    m_pageFile.clear();
    m_loading = true;
    m_error = false;
    emit changed();
}

void ChatPageState::hide()
{
    if (m_manager)
        m_manager->hidePage();
}

void ChatPageState::openSiteFromTitleBar()
{
    (void)openServiceSiteQuietly();
}

void ChatPageState::openBrowserFromError()
{
    // The lambda captures nothing and takes self as a parameter, because parameters are copied
    // into the coroutine's frame while captures would die with the temporary lambda at the first
    // suspension. The QPointer then shows whether the page outlived the wait.
    [](QPointer<ChatPageState> self) -> QCoro::Task<> {
        const QString url = supportOpenerHooks().serviceSiteUrl();
        bool opened = false;
        // An exception from the launch counts as not opened and leads to the fallback below.
        try {
            opened = co_await supportOpenerHooks().launchUrl(url);
        } catch (...) {
        }
        if (opened || !self)
            co_return;
        openSupportWithFallback(self.get(), url, [self] {
            if (self)
                self->reconnect();
        });
    }(this);
}

} // namespace bw
