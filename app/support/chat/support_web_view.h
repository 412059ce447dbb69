#pragma once

// The chat's web view as the host's logic sees it. The real one is a Qt
// WebEngine view (app_screens); tests use a fake. Everything runs on the UI
// thread.
//
// A view loads a page, runs script in it, hands the page's bridge calls on as
// (type, payload) events, tells finished loads and main-frame errors, asks
// before every navigation and every new window, and can wipe what its pages
// stored (cookies, local and session storage).

#include "platform/replaceable.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

namespace bw {

enum class NavigationDecision { allow, cancel };

// What a web view is made with: its first address, its user agent, the
// script evaluated once per finished load is the host's job (onPageLoaded).
struct SupportWebViewConfig
{
    QUrl initialUrl;
    QString userAgent;
    // Decides before each navigation; none allows everything.
    std::function<NavigationDecision(const QUrl &url)> decideNavigation;
    // The page asked for a new window; the view never opens one.
    std::function<void(const QUrl &url)> onCreateWindowRequest;
};

class SupportWebView : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~SupportWebView() override = default;

    virtual void load(const QUrl &url) = 0;
    // Runs script in the current page; done (optional) gets the outcome: true
    // and the value, or false and the error text.
    using ScriptDone = std::function<void(bool ok, const QVariant &valueOrError)>;
    virtual void runScript(const QString &script, ScriptDone done = {}) = 0;
    // Deletes every cookie and every page's stored data of this view's profile.
    virtual void wipeStoredData(std::function<void()> done = {}) = 0;
    // The visual item (a QQuickItem for the real view), for the panel.
    virtual QObject *item() const { return nullptr; }

signals:
    // A call of window.vornellSupport.postMessage(json) read into its type and
    // payload; a payload that was absent arrives as a null QVariant.
    void bridgeEvent(const QString &type, const QVariant &payload);
    void pageLoaded(const QUrl &url);
    // A failed load of the main frame.
    void mainFrameError(const QString &description);
};

// Makes the chat web views. The app installs the WebEngine one; without one
// nothing can be built and the host falls back to the page or the browser.
class SupportWebViewFactory
{
public:
    virtual ~SupportWebViewFactory() = default;
    // parent: the visual parent the panel hands in (a QQuickItem), or null.
    virtual std::unique_ptr<SupportWebView> create(const SupportWebViewConfig &config, QObject *parent) = 0;
    // Deletes the profile's cookies and stored data without a live view (its
    // cookie store and its storage folder), before the next view is made.
    virtual void wipeProfile(std::function<void()> done = {}) = 0;
};

// The installed factory (not owned); empty means no web view on this build.
inline Replaceable<SupportWebViewFactory *> &installedSupportWebViewFactory()
{
    return processWideSlot<SupportWebViewFactory *>();
}

} // namespace bw
