import QtQuick
import QtQuick.Controls
import Brindlewave

// Every shown group in one list: a header per group and, while unfolded, its
// cards in rows. Every item's height is known in advance, so the header at
// the top floats over the list (pushed up by the next one) without measuring
// anything. Folds are stored in the profile; the offset survives rebuilds.
Item {
    id: listView
    objectName: "proxiesListView"

    property ProxyGroupsModel groupsModel: null
    property var feed: null
    property string emptyPanel: "generic"
    property string query

    readonly property string storageKey: "proxies_list"
    readonly property var groups: groupsModel ? groupsModel.groups : []
    readonly property bool hasGroups: groups.length > 0
    readonly property real maxScrollExtent: Math.max(0, flick.contentHeight - flick.height)
    property var floating: ({ index: -1, pushUp: 0 })
    property alias flick: flick

    // The span of the list whose items are made: what shows and, from the
    // frame after the first, 400 beyond either edge (the column stands 16
    // below the content's top). Nothing is made before the list has its size
    // and its kept offset: cards made at another width are laid out again,
    // and rows made at the top would go again at once.
    property bool widened: false
    function updateWindow() {
        if (!groupsModel || !restored || flick.width <= 0 || flick.height <= 0)
            return
        const margin = widened ? 400 : 0
        groupsModel.listWindow.setWindow(flick.contentY - margin - 16, flick.contentY + flick.height + margin)
    }
    onGroupsModelChanged: updateWindow()
    Connections {
        target: listView.Window.window
        enabled: listView.restored && !listView.widened
        function onFrameSwapped() {
            listView.widened = true
            listView.updateWindow()
        }
    }
    function recompute() {
        if (groupsModel)
            floating = groupsModel.floatingHeader(flick.contentY)
    }
    function jumpTo(target) {
        scrollAnimation.stop()
        flick.contentY = Math.max(0, Math.min(target, maxScrollExtent))
    }
    function toggleGroupExpanded(name) {
        const target = groupsModel.keepHeaderInView(name, flick.contentY, flick.height, maxScrollExtent)
        if (target >= 0)
            jumpTo(target)
        groupsModel.toggleGroupExpanded(name)
        afterFramePending = true
    }
    function scrollListToSelected(name) {
        if (!flick.visible)
            return
        scrollAnimation.to = groupsModel.listLocateTarget(name, maxScrollExtent)
        scrollAnimation.restart()
    }

    // The floating header is computed once after the first frame and after
    // each fold.
    property bool afterFramePending: true
    Connections {
        target: listView.Window.window
        enabled: listView.afterFramePending
        function onFrameSwapped() {
            listView.afterFramePending = false
            listView.recompute()
        }
    }

    ProxiesEmptyState {
        anchors.fill: parent
        visible: !listView.hasGroups
        panel: listView.emptyPanel
        query: listView.query
    }

    Flickable {
        id: flick
        objectName: "proxiesListFlick"
        anchors.fill: parent
        visible: listView.hasGroups
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        contentWidth: width
        contentHeight: (listView.groupsModel ? listView.groupsModel.listHeight : 0) + 32
        ScrollBar.vertical: CommonScrollBar { objectName: "proxiesListScrollBar" }
        onWidthChanged: listView.updateWindow()
        onHeightChanged: listView.updateWindow()
        onContentYChanged: {
            listView.updateWindow()
            listView.recompute()
            if (listView.restored && listView.groupsModel)
                listView.groupsModel.saveOffset(listView.storageKey, contentY)
        }

        Item {
            id: column
            x: 16
            y: 16
            width: flick.width - 32
            height: listView.groupsModel ? listView.groupsModel.listHeight : 0

            // Only the headers and rows near the viewport are items.
            Repeater {
                model: listView.groupsModel ? listView.groupsModel.listWindow : null
                delegate: Loader {
                    id: slot
                    required property string kind
                    required property real offset
                    required property real itemHeight
                    required property int groupIndex
                    required property string groupName
                    required property var names
                    readonly property var group: listView.groups[groupIndex]
                    y: offset
                    width: column.width
                    height: itemHeight
                    sourceComponent: kind === "header" ? headerItem : rowItem
                    // Made over the next frames rather than in one: a screen of
                    // cards with flags in their names took longer than a frame
                    // to lay out, and the window froze while it did.
                    asynchronous: true

                    Component {
                        id: headerItem
                        GroupHeaderCard {
                            group: slot.group
                            groupsModel: listView.groupsModel
                            feed: listView.feed
                            unfolded: listView.groupsModel.unfolded.indexOf(slot.groupName) >= 0
                            onFold: listView.toggleGroupExpanded(slot.groupName)
                            onLocate: listView.scrollListToSelected(slot.groupName)
                        }
                    }
                    Component {
                        id: rowItem
                        Row {
                            id: cardRow
                            spacing: 8
                            readonly property int columns: Math.max(1, listView.groupsModel.columns)
                            readonly property real slotWidth: (slot.width - 8 * (columns - 1)) / columns
                            Repeater {
                                model: slot.names
                                Item {
                                    required property string modelData
                                    objectName: "listCard_" + slot.groupName + "." + modelData
                                    // By id: the parent is set only after the card
                                    // is made, and a name laid out at no width is
                                    // laid out again (its emoji decoded again).
                                    width: cardRow.slotWidth
                                    height: slot.height
                                    ProxyCard {
                                        anchors.fill: parent
                                        feed: listView.feed
                                        groupName: slot.groupName
                                        groupType: slot.group ? slot.group.type : "Selector"
                                        proxyName: modelData
                                        cardType: listView.groupsModel.cardType
                                        testUrl: slot.group ? slot.group.testUrl : ""
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // The floating copy of the header at the top.
    Rectangle {
        id: floatingBox
        objectName: "floatingHeaderBox"
        readonly property int index: listView.floating.index >= listView.groups.length ? 0 : listView.floating.index
        visible: listView.hasGroups && index >= 0 && listView.groups.length > 0
        x: 0
        y: -listView.floating.pushUp
        width: listView.width
        height: (listView.groupsModel ? listView.groupsModel.headerHeight : 0) + 16 + 8
        color: AppColors.surface
        clip: false
        GroupHeaderCard {
            x: 16
            y: 16
            width: parent.width - 32
            height: parent.height - 24
            inList: false
            // None while a search has left no group (the index is stale then).
            group: floatingBox.index >= 0 && floatingBox.index < listView.groups.length
                   ? listView.groups[floatingBox.index] : null
            groupsModel: listView.groupsModel
            feed: listView.feed
            unfolded: group !== null && listView.groupsModel.unfolded.indexOf(group.name) >= 0
            onFold: listView.toggleGroupExpanded(group.name)
            onLocate: listView.scrollListToSelected(group.name)
        }
    }

    NumberAnimation {
        id: scrollAnimation
        target: flick
        property: "contentY"
        duration: 300
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.42, 0.0, 1.0, 1.0, 1, 1]
    }

    property bool restored: false
    Component.onCompleted: Qt.callLater(() => {
        if (listView.groupsModel)
            listView.jumpTo(listView.groupsModel.savedOffset(listView.storageKey))
        listView.restored = true
        listView.updateWindow()
        listView.recompute()
    })
}
