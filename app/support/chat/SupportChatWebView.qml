import QtQuick
import QtWebEngine
import QtWebChannel

// The support chat's web view. Its C++ controller decides every navigation,
// new window and certificate error, and hears loads and the page's bridge
// messages; the view itself opens nothing on its own.
WebEngineView {
    id: view
    objectName: "supportChatWebView"
    property QtObject controller: null
    // The one object the page reaches: window.vornellSupport.postMessage.
    property QtObject bridge: null
    anchors.fill: parent
    webChannel: WebChannel { id: channel }
    Component.onCompleted: if (bridge) channel.registerObject("vornellSupport", bridge)

    onNavigationRequested: function(request) {
        if (!controller || !controller.allowNavigation(request.url))
            request.action = WebEngineNavigationRequest.IgnoreRequest
    }
    onNewWindowRequested: function(request) {
        if (controller)
            controller.newWindowAsked(request.requestedUrl)
    }
    onCertificateError: function(error) {
        if (controller)
            controller.decideCertificate(error)
        else
            error.rejectCertificate()
    }
    onLoadingChanged: function(info) {
        if (!controller)
            return
        if (info.status === WebEngineView.LoadSucceededStatus)
            controller.loaded(info.url)
        else if (info.status === WebEngineView.LoadFailedStatus)
            controller.failed(info.errorString + " (" + info.errorCode + ")")
    }
    function runScript(script, token) {
        view.runJavaScript(script, function(result) {
            if (view.controller)
                view.controller.scriptDone(token, result === undefined ? null : result)
        })
    }
}
