#pragma once

// The customer-service page's owner: one per process. The page is a layer of
// the window's root overlay; hiding it keeps its chat running, and a page
// hidden for 15 minutes is torn down. At most the current page file exists.

#include "platform/clock.h"
#include "support/chat/chat_host.h"
#include "support/chat/root_overlay.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

inline constexpr qint64 kChatPageIdleMs = 15LL * 60 * 1000;

// What the manager needs of the page's live web view.
class ChatPageWebView
{
public:
    virtual ~ChatPageWebView() = default;
    virtual QCoro::Task<> clearPageStorage() = 0;
    virtual QCoro::Task<> deleteAllCookies() = 0;
};

class CrispChatManager final : public QObject, public SupportChatPageOwner
{
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)

public:
    explicit CrispChatManager(QObject *parent = nullptr);
    ~CrispChatManager() override;

    bool visible() const { return m_visible; }
    bool hasLayer() const { return m_layer != nullptr; }
    bool idleTimerRunning() const { return m_idleTimer && m_idleTimer->isActive(); }
    const QStringList &pageFiles() const { return m_pageFiles; }
    std::optional<bool> cachedAvailability() const { return m_cachedAvailability; }
    void setCachedAvailability(bool available) { m_cachedAvailability = available; }

    // Shows the page: the same layer while it lives (its chat still running),
    // else a new one from makeLayer.
    void openPage(const std::function<std::unique_ptr<OverlayEntry>()> &makeLayer);
    // The page ("SupportChatView") on the context's root overlay; throws
    // when there is none.
    void openCrispChatOverlay(QObject *context) override;
    void hidePage();
    void armIdleTeardown();
    // Deletes the earlier page files, then keeps this one.
    void recordPageFile(const QString &path);
    void deletePageFiles();

    // The page's web view while it exists; not owned.
    void setWebView(ChatPageWebView *view) { m_webView = view; }
    void clearWebView(ChatPageWebView *view);
    ChatPageWebView *webView() const { return m_webView; }

    // Removes the layer and the page files; with forceClean a live page's
    // storage and cookies go first.
    QCoro::Task<> dispose(bool forceClean = false) override;

signals:
    void visibleChanged();
    // After every change of the layer (made, rebuilt, removed).
    void layerChanged();

private:
    void setVisible(bool visible);

    bool m_visible = false;
    std::unique_ptr<OverlayEntry> m_layer;
    std::unique_ptr<Timer> m_idleTimer;
    ChatPageWebView *m_webView = nullptr;
    QStringList m_pageFiles;
    std::optional<bool> m_cachedAvailability;
};

CrispChatManager &crispChatManager();

} // namespace bw
