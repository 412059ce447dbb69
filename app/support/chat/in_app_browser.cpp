/*
 * Opens web pages in a window built from the QML text below, with this object as the window's
 * controller. open checks the address, makes the window on first use or after the earlier one was
 * closed and deleted, then hands it the address and brings it to the front. From then on the
 * page's navigations, new-window requests and certificate errors come back through allowNavigation
 * and decideCertificate.
 */
#include "support/chat/in_app_browser.h"

#include "models/records/app_log.h"
#include "support/chat/webengine_support_view.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace bw {

namespace {

// The handlers refuse by default: without a controller, navigation is ignored, a new-window
// request opens nothing and the certificate is rejected. The names controller and address are also
// used as strings in open, so both sides have to change together.
const char *const kBrowserQml = R"QML(import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtWebEngine

// The app's own browser window. Its C++ controller decides every navigation
// and certificate error; the profile lives in memory and goes with the window.
Window {
    id: browser
    objectName: "inAppBrowserWindow"
    property QtObject controller: null
    property url address
    width: 960
    height: 720
    title: view.title

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 8
            Label {
                objectName: "inAppBrowserTitle"
                Layout.fillWidth: true
                elide: Text.ElideRight
                text: view.title !== "" ? view.title : browser.address
            }
            Button {
                objectName: "inAppBrowserClose"
                text: "关闭"
                onClicked: browser.close()
            }
        }
        WebEngineView {
            id: view
            objectName: "inAppBrowserView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            profile: WebEngineProfile { offTheRecord: true }
            url: browser.address
            onNavigationRequested: function(request) {
                if (!browser.controller || !browser.controller.allowNavigation(request.url))
                    request.action = WebEngineNavigationRequest.IgnoreRequest
            }
            onNewWindowRequested: function(request) {
                if (browser.controller && browser.controller.allowNavigation(request.requestedUrl))
                    view.url = request.requestedUrl
            }
            onCertificateError: function(error) {
                if (browser.controller)
                    browser.controller.decideCertificate(error)
                else
                    error.rejectCertificate()
            }
        }
    }
}
)QML";

} // namespace

WebEngineInAppBrowser::WebEngineInAppBrowser(QQmlEngine *engine, QObject *parent) : QObject(parent), m_engine(engine)
{
}

WebEngineInAppBrowser::~WebEngineInAppBrowser()
{
    if (installedInAppBrowser().current() == this)
        installedInAppBrowser().exchange(nullptr);
    delete m_window.data();
}

bool WebEngineInAppBrowser::open(const QString &url)
{
    const QUrl address(url);
    if (!allowNavigation(address))
        return false;
    // The pointer turns null when a closed window is deleted, so the next open builds a new one,
    // with a fresh in-memory profile.
    if (!m_window) {
        if (!m_engine)
            return false;
        QQmlComponent component(m_engine);
        if (!loadEngineComponent(component, kBrowserQml, QUrl(QStringLiteral("inappbrowser:InAppBrowser.qml")))) {
            appLog(QStringLiteral("[in-app-browser] window not made (status %1): ").arg(int(component.status())) +
                       component.errorString(),
                   LogLevel::warning);
            return false;
        }
        QObject *made = component.createWithInitialProperties(
            {{QStringLiteral("controller"), QVariant::fromValue<QObject *>(this)}});
        auto *window = qobject_cast<QQuickWindow *>(made);
        if (!window) {
            appLog(QStringLiteral("[in-app-browser] window not made: ") + component.errorString(), LogLevel::warning);
            // Reached when creation failed, with made null, or when the root object is no window
            // and has to be freed here.
            delete made;
            return false;
        }
        // The QML garbage collector must not take the window; it goes by its own deleteLater or by
        // this object's destructor.
        QQmlEngine::setObjectOwnership(window, QQmlEngine::CppOwnership);
        // Closed, the window and its in-memory profile go.
        connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
            if (!visible)
                window->deleteLater();
        });
        m_window = window;
    }
    m_window->setProperty("address", address);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    // Path and query stay out of the log, as they can carry details of the user's session.
    appLog(QStringLiteral("[in-app-browser] opened ") + address.scheme() + QStringLiteral("://") + address.host());
    return true;
}

bool WebEngineInAppBrowser::allowNavigation(const QUrl &url) const
{
    // QUrl lowers the scheme while parsing, so HTTPS in capitals passes too; file, data and about
    // addresses, an empty one and one without a scheme are refused.
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

void WebEngineInAppBrowser::decideCertificate(const QWebEngineCertificateError &error)
{
    decideByConfiguredBundle(error, QStringLiteral("[in-app-browser]"));
}

} // namespace bw
