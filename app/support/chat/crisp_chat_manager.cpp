/*
 * Keeps one chat page alive across showing and hiding. openPage makes the layer or reuses it and
 * stops the idle countdown, hidePage starts the countdown, and when it runs out dispose drops the
 * layer and the page files. The web view is only borrowed, so it has to sign off through
 * clearWebView before it dies, or dispose would use a dangling pointer.
 */
#include "support/chat/crisp_chat_manager.h"

#include <QFile>

namespace bw {

CrispChatManager::CrispChatManager(QObject *parent) : QObject(parent) {}

CrispChatManager::~CrispChatManager() = default;

void CrispChatManager::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    emit visibleChanged();
}

void CrispChatManager::openPage(const std::function<std::unique_ptr<OverlayEntry>()> &makeLayer)
{
    const bool made = !m_layer;
    // A layer that cannot be made leaves everything as it was.
    if (made)
        m_layer = makeLayer();
    m_idleTimer.reset();
    setVisible(true);
    // A layer just made has already run its builder; only a reused one needs a rebuild.
    if (!made)
        m_layer->rebuild();
    emit layerChanged();
}

void CrispChatManager::openCrispChatOverlay(QObject *context)
{
    QPointer<QObject> where(context);
    openPage([where] {
        return rootOverlay().insert(where.get(), [] { return OverlayEntryRecipe{QStringLiteral("SupportChatView"), {}}; });
    });
}

void CrispChatManager::hidePage()
{
    setVisible(false);
    if (m_layer)
        m_layer->rebuild();
    emit layerChanged();
    armIdleTeardown();
}

void CrispChatManager::armIdleTeardown()
{
    m_idleTimer.reset();
    QPointer<CrispChatManager> self(this);
    // kChatPageIdleMs is 15 * 60 * 1000 = 900000 ms. Without forceClean, dispose reaches no
    // co_await, so it has finished by the time the dropped task goes.
    m_idleTimer = clock().singleShot(kChatPageIdleMs, [self] {
        if (self)
            (void)self->dispose(false);
    });
}

void CrispChatManager::recordPageFile(const QString &path)
{
    deletePageFiles();
    m_pageFiles.append(path);
}

void CrispChatManager::deletePageFiles()
{
    for (const QString &path : std::as_const(m_pageFiles))
        (void)QFile::remove(path);
    m_pageFiles.clear();
}

void CrispChatManager::clearWebView(ChatPageWebView *view)
{
    // An old view signing off late must not clear the pointer to its successor.
    if (m_webView == view)
        m_webView = nullptr;
}

QCoro::Task<> CrispChatManager::dispose(bool forceClean)
{
    // Each wait returns to the event loop, where the manager can be destroyed, so self is checked
    // after each one before a member is touched.
    QPointer<CrispChatManager> self(this);
    // A clock's timer may be let go from inside its own callback.
    m_idleTimer.reset();
    if (forceClean && m_webView) {
        setVisible(false);
        if (m_layer)
            m_layer->rebuild();
        ChatPageWebView *view = m_webView;
        try {
            co_await view->clearPageStorage();
        } catch (...) {
        }
        if (!self)
            co_return;
        // The view may have gone during the wait.
        if (m_webView == view) {
            try {
                co_await view->deleteAllCookies();
            } catch (...) {
            }
        }
        if (!self)
            co_return;
    }
    if (m_layer) {
        std::unique_ptr<OverlayEntry> layer = std::move(m_layer);
        try {
            layer->remove();
        } catch (...) {
        }
    }
    m_webView = nullptr;
    setVisible(false);
    emit layerChanged();
    deletePageFiles();
}

CrispChatManager &crispChatManager()
{
    static CrispChatManager *manager = new CrispChatManager;
    return *manager;
}

} // namespace bw
