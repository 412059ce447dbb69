import QtQuick
import QtQuick.Controls
import Brindlewave

// One group's proxies as a grid of cards with a fixed column count, 8 apart
// both ways. Its scroll offset is kept per profile and group for the life of
// the process, so a rebuild of the pages comes back where it was.
Item {
    id: tabPage
    objectName: "groupTabPage_" + groupName

    // { name, type, testUrl, icon }.
    property var group: null
    property ProxyGroupsModel groupsModel: null
    property var feed: null
    readonly property string groupName: group ? group.name : ""
    // The group's members read by index, so the grid reads the names of the
    // cards it makes only: a list of the whole group turned into script
    // values stalled the opening of a large one.
    readonly property var members: groupsModel && groupName !== "" ? groupsModel.membersOf(groupName) : null
    readonly property string testUrl: group ? group.testUrl : ""
    readonly property string scrollKey: groupsModel ? groupsModel.scrollKeyOf(groupName) : ""
    readonly property int columns: groupsModel ? Math.max(1, groupsModel.columns) : 1
    readonly property real cardHeight: groupsModel ? groupsModel.cardHeight : 80
    property alias grid: grid
    // The list's own offset (0 at the top), whatever the margins.
    readonly property real offset: grid.contentY + grid.topMargin
    readonly property real maxScrollExtent: Math.max(0, grid.contentHeight + grid.topMargin + grid.bottomMargin - grid.height)

    function jumpTo(target) {
        scrollAnimation.stop()
        grid.contentY = target - grid.topMargin
    }
    function scrollToSelected() {
        if (!groupsModel)
            return
        const target = groupsModel.tabLocateTarget(groupName, maxScrollExtent)
        if (target < 0)
            return
        scrollAnimation.to = target - grid.topMargin
        scrollAnimation.restart()
    }

    GridView {
        id: grid
        objectName: "groupTabGrid_" + tabPage.groupName
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 8
        topMargin: 16
        bottomMargin: 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: tabPage.members
        cellWidth: (width - 8) / tabPage.columns
        cellHeight: tabPage.cardHeight + 8
        ScrollBar.vertical: CommonScrollBar { objectName: "groupTabScrollBar_" + tabPage.groupName }
        delegate: Item {
            id: cell
            required property string name
            width: grid.cellWidth
            height: grid.cellHeight
            ProxyCard {
                width: cell.width - 8
                height: tabPage.cardHeight
                feed: tabPage.feed
                groupName: tabPage.groupName
                groupType: tabPage.group ? tabPage.group.type : "Selector"
                proxyName: cell.name
                cardType: tabPage.groupsModel ? tabPage.groupsModel.cardType : "expand"
                testUrl: tabPage.testUrl
            }
        }
        // Read here, not through `offset`, whose binding may not have caught
        // up yet.
        onContentYChanged: if (tabPage.groupsModel && tabPage.restored)
                               tabPage.groupsModel.saveOffset(tabPage.scrollKey, contentY + topMargin)
        onContentHeightChanged: tabPage.restore()
        onHeightChanged: tabPage.restore()
    }

    NumberAnimation {
        id: scrollAnimation
        target: grid
        property: "contentY"
        duration: 300
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.42, 0.0, 1.0, 1.0, 1, 1]
    }

    // A reset of the members throws the grid back to its top: it must not
    // be kept as the group's offset, and the grid goes back to the kept one
    // afterwards, as a page built again does.
    Connections {
        target: tabPage.members
        function onModelAboutToBeReset() { tabPage.restored = false }
        function onModelReset() { restoreAfterReset.restart() }
    }
    // A timer of the page's own, so a page dropped meanwhile does nothing.
    Timer {
        id: restoreAfterReset
        interval: 0
        onTriggered: tabPage.restore()
    }

    // Once the grid knows its height, it goes back to the kept offset.
    property bool restored: false
    function restore() {
        if (restored || !groupsModel || grid.contentHeight <= 0 || grid.height <= 0)
            return
        jumpTo(Math.min(groupsModel.savedOffset(scrollKey), maxScrollExtent))
        restored = true
    }
    Component.onCompleted: Qt.callLater(restore)
}
