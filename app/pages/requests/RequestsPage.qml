import QtQuick
import QtQuick.Controls
import Brindlewave

// The request history, newest at the top: the same search and keywords as
// the connections page, a button that turns following of the newest entries
// on and off (a user scroll turns it off), and the fixed detail of a request.
TitledPageScaffold {
    id: page
    objectName: "page_requests"

    property string label: "requests"
    property var home: null
    // Given by the caller, or made over the home page's state at completion
    // and owned by the page.
    property RequestsViewModel model: null
    Component.onCompleted: if (!model) model = HistoryPages.requests(home, page)

    title: (L10n.revision, L10n.tr("requests"))
    searchState: ({ onSearch: function(text) { if (page.model) page.model.setQuery(text) }, autoAddSearch: true })
    scrollBody: list
    onKeywordsUpdate: keywords => { if (page.model) page.model.setKeywords(keywords) }
    floatingActionButton: followSwitcher

    function addPageKeyword(text) { page.addKeyword(text) }

    Component {
        id: detailFrame
        LiveConnectionDetail {
            property string sheetKind
            property var sheet
        }
    }

    ActionButtonSwitcher {
        id: followSwitcher
        button: page.model && page.model.autoScrollToEnd ? followingButton : pausedButton
    }
    PageFloatingButton {
        id: followingButton
        objectName: "followButton"
        visible: false
        glyph: "vertical_align_top"
        onTriggered: page.model.setAutoScrollToEnd(false)
    }
    PageFloatingButton {
        id: pausedButton
        objectName: "followOffButton"
        visible: false
        glyph: "pause"
        onTriggered: page.model.setAutoScrollToEnd(true)
    }

    EmptyStateView {
        objectName: "requestsEmpty"
        anchors.fill: parent
        visible: !page.model || page.model.empty
        kind: "data"
        label: (L10n.revision, L10n.text("nullTip", L10n.tr("requests")))
    }

    ListView {
        id: list
        objectName: "requestsList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        // Only as tall as its rows while they are few, at the top of the page.
        height: Math.min(parent.height, contentHeight)
        visible: page.model !== null && !page.model.empty
        clip: true
        verticalLayoutDirection: ListView.BottomToTop
        boundsBehavior: Flickable.StopAtBounds
        model: page.model ? page.model.rows : null
        ScrollBar.vertical: CommonScrollBar { objectName: "requestsScrollBar" }
        Component.onCompleted: positionViewAtEnd()

        delegate: TrackerTile {
            required property var model
            width: list.width
            rowId: model.id
            tracker: model.tracker
            pageModel: page.model
            detailComponent: detailFrame
            detailTitle: (L10n.revision, L10n.text("details", L10n.tr("request")))
            onAddKeyword: keyword => page.addPageKeyword(keyword)
        }
    }

    FollowTailList {
        objectName: "requestsFollow"
        list: list
        endAtTop: true
        items: page.model ? [page.model.revision] : []
        autoScrollToEnd: page.model ? page.model.autoScrollToEnd : false
        onUserScroll: if (page.model) page.model.setAutoScrollToEnd(false)
    }
}
