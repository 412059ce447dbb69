import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The one look of a sign-out in progress, wherever it starts: a spinner and
// "正在退出登录…" on a dimmed window. It is parented to the window's overlay so
// it covers every page, and modal so no tap or key reaches the account being
// torn down.
Popup {
    id: overlay

    property bool shown: false
    property string spinnerName: objectName + "Spinner"

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    modal: true
    closePolicy: Popup.NoAutoClose
    visible: shown
    // Whole at its first frame and gone at once: the teardown's work gives a
    // fade no frames, so it would stand half drawn over the sign-in page.
    enter: Transition {}
    exit: Transition {}
    background: Rectangle { color: Qt.rgba(0, 0, 0, 0.54) }

    Column {
        anchors.centerIn: parent
        spacing: 16
        BusyIndicator {
            objectName: overlay.spinnerName
            anchors.horizontalCenter: parent.horizontalCenter
            width: 24
            height: 24
            running: overlay.visible
            Material.accent: "white"
        }
        Text {
            objectName: overlay.objectName + "Text"
            text: "正在退出登录…"
            color: "white"
        }
    }
}
