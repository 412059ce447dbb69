import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtWebEngine
import Brindlewave

// The customer-service page: the live chat full-window on a local page, with
// a title bar to leave it (the chat keeps running while hidden) and, when the
// chat cannot be reached, a way to reconnect or to the browser.
Item {
    id: view
    objectName: "supportChatView"
    anchors.fill: parent
    visible: pageState.shown
    focus: visible

    property bool dark: AppColors.dark
    readonly property color surface: dark ? "#1a1a1a" : "#ffffff"
    readonly property color ink: dark ? "#e8e8e8" : "#1f2329"
    readonly property color muted: dark ? "#a0a0a0" : "#646a73"
    readonly property alias pageState: pageState

    ChatPageState { id: pageState }
    WebEngineProfile {
        id: pageProfile
        offTheRecord: true
    }

    // Back never leaves the page for good: it hides it.
    Keys.onBackPressed: event => { event.accepted = true; pageState.hide() }
    Keys.onEscapePressed: event => { event.accepted = true; pageState.hide() }

    Rectangle {
        anchors.fill: parent
        color: view.surface
    }
    // The page takes every click and wheel: nothing below it reacts.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 48
            color: view.surface

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 4
                anchors.rightMargin: 8
                spacing: 4
                ToolButton {
                    objectName: "supportChatBack"
                    text: "\u2039"
                    font.pixelSize: 26
                    ToolTip.visible: hovered
                    ToolTip.text: "返回"
                    onClicked: pageState.hide()
                }
                Label {
                    Layout.fillWidth: true
                    text: "在线客服"
                    color: view.ink
                    font.pixelSize: 17
                    font.bold: true
                }
                ToolButton {
                    objectName: "supportChatOpenBrowser"
                    text: "\u2197"
                    font.pixelSize: 18
                    ToolTip.visible: hovered
                    ToolTip.text: "在浏览器中打开"
                    onClicked: pageState.openSiteFromTitleBar()
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: view.dark ? "#333333" : "#e5e6eb"
            }
        }

        Item {
            id: body
            Layout.fillWidth: true
            Layout.fillHeight: true

            Loader {
                id: webLoader
                anchors.fill: parent
                active: pageState.availability === "available" && !pageState.error
                sourceComponent: DebouncedSizeBox {
                    anchors.fill: parent
                    WebEngineView {
                        id: web
                        objectName: "supportChatWebView"
                        anchors.fill: parent
                        backgroundColor: view.surface
                        settings.javascriptEnabled: true
                        // The page may fetch the remote loader, never another local file.
                        settings.localContentCanAccessRemoteUrls: true
                        settings.localContentCanAccessFileUrls: false
                        // Its own profile, off the record: nothing of it outlives the page.
                        profile: pageProfile
                        onCertificateError: error => viewLink.decideCertificate(error)
                        Component.onCompleted: {
                            const page = pageState.webViewCreated(view.dark)
                            if (page !== "")
                                url = page
                        }
                        onTitleChanged: pageState.titleChanged(title)
                        onJavaScriptConsoleMessage: (level, message, lineNumber, sourceID) => pageState.consoleMessage(message)
                        onLoadingChanged: info => {
                            if (info.status === WebEngineView.LoadFailedStatus)
                                pageState.loadFailed(true)
                        }
                        onNavigationRequested: request => {
                            if (!pageState.acceptNavigation(request.url))
                                request.reject()
                        }
                        // No window is ever made: the address goes to the browser.
                        onNewWindowRequested: request => pageState.newWindowRequested(request.requestedUrl)
                        ChatPageViewLink {
                            id: viewLink
                            view: web
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "supportChatError"
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 360)
                visible: pageState.error
                spacing: 12
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "\u26a0"
                    font.pixelSize: 56
                    color: view.muted
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "无法连接到客服系统"
                    color: view.ink
                    font.pixelSize: 18
                    font.bold: true
                }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "请检查网络连接后重试，\n或通过浏览器联系我们"
                    color: view.muted
                    wrapMode: Text.Wrap
                }
                Button {
                    objectName: "supportChatReconnect"
                    Layout.alignment: Qt.AlignHCenter
                    highlighted: true
                    text: "重新连接客服"
                    onClicked: pageState.reconnect()
                }
                Button {
                    objectName: "supportChatUseBrowser"
                    Layout.alignment: Qt.AlignHCenter
                    flat: true
                    text: "改用浏览器联系"
                    onClicked: pageState.openBrowserFromError()
                }
            }

            Rectangle {
                objectName: "supportChatLoading"
                anchors.fill: parent
                color: view.surface
                visible: pageState.availability === "checking" || pageState.loading
                ColumnLayout {
                    anchors.centerIn: parent
                    spacing: 12
                    BusyIndicator {
                        Layout.alignment: Qt.AlignHCenter
                        running: parent.parent.visible
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: "正在连接客服..."
                        color: view.muted
                    }
                }
            }
        }
    }
}
