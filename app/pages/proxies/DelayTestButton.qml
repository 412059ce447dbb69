import QtQuick
import QtQuick.Controls
import Brindlewave

// The proxies page's floating button in tab mode: tests the visible tab's
// proxies as shown (a search narrows them). While that group's batch runs,
// a disabled button with a ring. A press runs the button's animation forward,
// the test, then the animation back; a press while it moves or runs does
// nothing, and goes no further.
Item {
    id: holder
    objectName: "proxiesDelayTestButton"

    property var feed: null
    property ProxyGroupsModel groupsModel: null
    // The visible GroupTabPage, or null.
    property Item visiblePage: null
    property bool labelShown: true

    readonly property string groupName: groupsModel ? groupsModel.currentGroupName : ""
    readonly property string testUrl: groupsModel && groupName !== "" ? groupsModel.testUrlOf(groupName) : ""
    readonly property bool running: feed !== null && feed.revision >= 0 && groupName !== ""
                                    && groupsModel.names.indexOf(groupName) >= 0
                                    && feed.isBatchRunning(groupName, testUrl)
    property real progress: 0

    implicitWidth: running ? busyButton.implicitWidth : idleButton.implicitWidth
    implicitHeight: 56
    width: implicitWidth
    height: implicitHeight

    function runTest() {
        if (forward.running || back.running || !feed || groupName === "")
            return
        const page = visiblePage
        if (!page || page.groupName !== groupName || !page.members || page.members.count === 0)
            return
        const names = page.members.names()
        forward.start()
        pendingGroup = groupName
        feed.testShown(groupName, names, page.testUrl)
    }
    property string pendingGroup
    Connections {
        target: holder.feed
        function onShownTestFinished(group) {
            if (group !== holder.pendingGroup)
                return
            holder.pendingGroup = ""
            forward.stop()
            back.start()
        }
    }
    // The scale goes from 1 to 0 and back over 400 ms on a curve that
    // overshoots at both ends.
    NumberAnimation {
        id: forward; target: holder; property: "progress"; to: 1; duration: 400
        easing.type: Easing.Bezier; easing.bezierCurve: [0.68, -0.55, 0.265, 1.55, 1, 1]
    }
    NumberAnimation {
        id: back; target: holder; property: "progress"; to: 0; duration: 400
        easing.type: Easing.Bezier; easing.bezierCurve: [0.68, -0.55, 0.265, 1.55, 1, 1]
    }

    // A disabled button (its batch running) or one shrunk mid-animation
    // lets a press through to the card beneath, which would switch the line;
    // whatever of the button's place it does not take stops here.
    MouseArea {
        objectName: "delayTestPressGuard"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
    }

    ExpandingActionButton {
        id: idleButton
        objectName: "delayTestIdle"
        // Hidden while it is all but gone or turned inside out (the curve
        // overshoots past 1): the software renderer crashes drawing rounded
        // corners under a small negative scale.
        visible: !holder.running && scale >= 0.01
        glyph: "network_ping"
        label: (L10n.revision, L10n.tr("delayTest"))
        scale: 1 - holder.progress
        onClicked: holder.runTest()
    }
    AbstractButton {
        id: busyButton
        objectName: "delayTestBusy"
        visible: holder.running
        enabled: false
        implicitHeight: 56
        implicitWidth: 16 + 18 + 8 + busyLabel.implicitWidth + 16
        HoverHandler { cursorShape: Qt.PointingHandCursor }
        background: Rectangle { radius: 16; color: AppColors.primaryContainer; opacity: 0.7 }
        contentItem: Item {
            ProgressRing { x: 16; anchors.verticalCenter: parent.verticalCenter; width: 18; height: 18; stroke: 2 }
            Text {
                id: busyLabel
                x: 16 + 18 + 8
                anchors.verticalCenter: parent.verticalCenter
                text: (L10n.revision, L10n.tr("delayTest"))
                textFormat: Text.PlainText
                font.pixelSize: 14 * Style.textScale
                font.weight: Font.Medium
                color: AppColors.onPrimaryContainer
            }
        }
    }
}
