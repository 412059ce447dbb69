import QtQuick
import QtQuick.Controls
import Brindlewave

// A proxy's delay in its card: a test button while nothing is known, a ring
// while a test runs, else the delay (or "Timeout") coloured by its value.
// Pressing the button or the text tests this proxy; a press on the ring does
// nothing. None of them reaches the card, which would choose the proxy.
Item {
    id: indicator
    objectName: "delayIndicator"

    property var feed
    property string proxyName
    property string testUrl
    property bool alignRight: false
    readonly property real side: Math.round(11 * 1.45 * Style.textScale)
    readonly property var look: feed && feed.revision >= 0 ? feed.delayLook(proxyName, testUrl) : ({ kind: "button" })

    implicitHeight: side
    implicitWidth: look.kind === "text" ? delayText.implicitWidth : side

    ToolButton {
        id: testButton
        objectName: "delayTestButton"
        visible: indicator.look.kind === "button"
        anchors.right: indicator.alignRight ? parent.right : undefined
        width: indicator.side; height: indicator.side
        padding: 0
        text: "\u23F1"
        font.pixelSize: indicator.side * 0.8
        onClicked: if (indicator.feed) indicator.feed.testProxy(indicator.proxyName, indicator.testUrl)
    }

    // The page's own ring: the style's indicator asks for frames at the
    // display's full rate, one ring per card under test.
    ProgressRing {
        objectName: "delayRing"
        visible: indicator.look.kind === "ring"
        anchors.right: indicator.alignRight ? parent.right : undefined
        width: indicator.side; height: indicator.side
        MouseArea {
            objectName: "delayRingPressGuard"
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
        }
    }

    Text {
        id: delayText
        objectName: "delayText"
        visible: indicator.look.kind === "text"
        anchors.right: indicator.alignRight ? parent.right : undefined
        width: Math.min(implicitWidth, indicator.width)
        height: indicator.side
        verticalAlignment: Text.AlignVCenter
        text: indicator.look.text || ""
        color: indicator.look.color || AppColors.onSurfaceVariant
        font.pixelSize: 11 * Style.textScale
        elide: Text.ElideRight
        maximumLineCount: 1
        // Takes the press, so the tap tests the proxy and does not choose it.
        MouseArea {
            objectName: "delayTextTap"
            anchors.fill: parent
            onClicked: if (indicator.feed) indicator.feed.testProxy(indicator.proxyName, indicator.testUrl)
        }
    }
}
