import QtQuick
import QtQuick.Controls
import Brindlewave

// Tests the delays of a whole group. Disabled, with a ring, while the
// group's batch runs; a press while it runs starts nothing.
ToolButton {
    id: groupTest
    objectName: "groupDelayTestButton"

    property var feed
    property string groupName
    property string testUrl
    readonly property bool running: feed && feed.revision >= 0 ? feed.isBatchRunning(groupName, testUrl) : false

    enabled: !running
    width: 32; height: 32
    padding: 0
    text: running ? "" : "\u23F1"
    font.pixelSize: 20

    // The page's own ring rather than the style's indicator, which asks for
    // a frame at the display's full rate while the batch runs.
    ProgressRing {
        objectName: "groupDelayRing"
        visible: groupTest.running
        anchors.centerIn: parent
        width: 16; height: 16
    }

    onClicked: {
        if (!running && feed)
            feed.testGroup(groupName, testUrl)
    }
}
