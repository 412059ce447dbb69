import QtQuick
import QtQuick.Controls
import Brindlewave

// One tab per shown group: a scrolling strip of group names over one page of
// cards per group. The strip's index and the profile's current group follow
// each other: a swipe or a tap makes its group current after the frame, and
// a new current group moves the strip. With no groups, the empty state.
Item {
    id: tabsView
    objectName: "proxyGroupTabsView"

    property ProxyGroupsModel groupsModel: null
    property var feed: null
    // The empty state's inputs.
    property string emptyPanel: "generic"
    property string query

    readonly property bool hasGroups: groupsModel !== null && groupsModel.names.length > 0
    // Measured against the narrower inset, so the inset it chooses never
    // feeds back into it.
    readonly property bool stripOverflows: strip.contentWidth > width - 32 + 0.5
    // The visible page, for the page's locate and floating buttons.
    readonly property Item currentPage: {
        const slot = pageRepeater.count > pages.currentIndex && pages.currentIndex >= 0
                     ? pageRepeater.itemAt(pages.currentIndex) : null
        return slot ? slot.item : null
    }

    function pageOf(name) {
        for (let i = 0; i < pageRepeater.count; ++i) {
            const slot = pageRepeater.itemAt(i)
            if (slot && slot.item && slot.item.groupName === name)
                return slot.item
        }
        return null
    }
    function scrollTabToSelected() {
        if (!groupsModel)
            return
        const page = pageOf(groupsModel.currentGroupName)
        if (page)
            page.scrollToSelected()
    }
    function openChooser() {
        Sheets.showSheet(chooserSheet, tabsView, {})
    }

    // Work that waits for the next drawn frame.
    property var afterFrame: []
    function later(fn) {
        afterFrame = afterFrame.concat([fn])
        if (Window.window)
            Window.window.update()
    }
    Connections {
        target: tabsView.Window.window
        enabled: tabsView.afterFrame.length > 0
        function onFrameSwapped() {
            const due = tabsView.afterFrame
            tabsView.afterFrame = []
            for (const fn of due)
                fn()
        }
    }

    // The model's index is the truth; the views follow it. Only a tap on a
    // tab or a swipe of the pages is the user's move.
    function showIndex(index) {
        if (index < 0)
            return
        if (pages.currentIndex !== index)
            pages.setCurrentIndex(index)
        if (strip.currentIndex !== index)
            strip.setCurrentIndex(index)
    }
    function userMoved(index) {
        if (!groupsModel || index < 0 || index === groupsModel.tabIndex)
            return
        later(() => tabsView.groupsModel.tabMoved(index))
    }
    // Called later: a view made and dropped within one turn (the home page
    // makes its pages anew once its layout is known) has no model by then.
    function showModelIndex() {
        if (tabsView && tabsView.groupsModel)
            tabsView.showIndex(tabsView.groupsModel.tabIndex)
    }
    Connections {
        target: tabsView.groupsModel
        function onControllerRebuilt() { Qt.callLater(() => { if (tabsView) tabsView.showModelIndex() }) }
        function onAnimateTab(index) { tabsView.showIndex(index) }
        function onMakeCurrentLater(index) { tabsView.later(() => tabsView.groupsModel.tabMoved(index)) }
    }
    // The view's start keeps the profile in step as a new strip does: after
    // the frame the group at the model's index becomes current, so a profile
    // that names none yet (a fresh one) gets the first group, whose delay
    // test the floating button runs.
    Component.onCompleted: {
        if (!groupsModel)
            return
        Qt.callLater(() => { if (tabsView) tabsView.showModelIndex() })
        later(() => { if (tabsView.groupsModel) tabsView.groupsModel.tabMoved(tabsView.groupsModel.tabIndex) })
    }

    ProxiesEmptyState {
        anchors.fill: parent
        visible: !tabsView.hasGroups
        panel: tabsView.emptyPanel
        query: tabsView.query
    }

    Item {
        anchors.fill: parent
        visible: tabsView.hasGroups

        TabBar {
            id: strip
            objectName: "groupTabStrip"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            leftPadding: 16
            rightPadding: tabsView.stripOverflows ? 32 : 16
            background: null
            Repeater {
                model: tabsView.groupsModel ? tabsView.groupsModel.names : []
                TabButton {
                    required property string modelData
                    required property int index
                    objectName: "groupTab_" + modelData
                    width: implicitWidth
                    onClicked: {
                        pages.setCurrentIndex(index)
                        tabsView.userMoved(index)
                    }
                    contentItem: EmojiText {
                        name: modelData
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: strip.currentIndex === index ? AppColors.primary : AppColors.onSurfaceVariant
                        font.pixelSize: 14 * Style.textScale
                    }
                }
            }
        }

        Rectangle {
            objectName: "groupChooserFade"
            visible: tabsView.stripOverflows
            anchors.right: parent.right
            anchors.top: strip.top
            anchors.bottom: strip.bottom
            width: 64
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: Qt.rgba(AppColors.surface.r, AppColors.surface.g, AppColors.surface.b, 0) }
                GradientStop { position: 0.1; color: AppColors.surface }
            }
            AppIconButton {
                objectName: "groupChooserButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                glyph: PageText.windowContentOf(tabsView) && PageText.windowContentOf(tabsView).width <= 600
                       ? "expand_more" : "view_list"
                onClicked: tabsView.openChooser()
            }
        }

        SwipeView {
            id: pages
            objectName: "groupTabPages"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: strip.bottom
            anchors.bottom: parent.bottom
            clip: true
            // The page a move leaves stays built while it slides out.
            property int leftIndex: -1
            property int lastIndex: -1
            onCurrentIndexChanged: {
                leftIndex = lastIndex
                lastIndex = currentIndex
                if (strip.currentIndex !== currentIndex)
                    strip.setCurrentIndex(currentIndex)
            }
            // A drag of the pages, and where it settles; moves made by the
            // model never drag.
            property bool swiping: false
            Connections {
                target: pages.contentItem
                function onDraggingChanged() { if (pages.contentItem.dragging) pages.swiping = true }
                function onMovementEnded() {
                    if (!pages.swiping)
                        return
                    pages.swiping = false
                    tabsView.userMoved(pages.currentIndex)
                }
            }
            Repeater {
                id: pageRepeater
                model: tabsView.groupsModel ? tabsView.groupsModel.groups : []
                // Building every group's page at once, each with a screen of
                // cards, stalled the opening of the page for a second and
                // more on a large subscription: only the page in view is
                // built, and while the pages move its neighbours and the page
                // left as far as they show, so a swipe shows the page it
                // brings in. A page built again comes back at its kept offset.
                Loader {
                    id: pageSlot
                    required property var modelData
                    required property int index
                    readonly property bool inView: x + width > pages.contentItem.contentX + 0.5
                                                   && x < pages.contentItem.contentX + pages.width - 0.5
                    active: SwipeView.isCurrentItem
                            || (inView && (Math.abs(index - pages.currentIndex) <= 1 || index === pages.leftIndex))
                    sourceComponent: GroupTabPage {
                        group: pageSlot.modelData
                        groupsModel: tabsView.groupsModel
                        feed: tabsView.feed
                    }
                }
            }
        }
    }

    Component {
        id: chooserSheet
        GroupChooserSheet { groupsModel: tabsView.groupsModel }
    }
}
