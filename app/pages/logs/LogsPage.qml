import QtQuick
import QtQuick.Controls
import Brindlewave

// The kept log lines, newest at the top, coloured by level, narrowed by the
// search text and level keywords; a button that turns following of the
// newest lines on and off, and the export of every kept line to a file.
TitledPageScaffold {
    id: page
    objectName: "page_logs"

    property string label: "logs"
    property var home: null
    // Given by the caller, or made over the home page's state at completion
    // and owned by the page.
    property LogsViewModel model: null
    Component.onCompleted: if (!model) model = HistoryPages.logs(home, page)

    title: (L10n.revision, L10n.tr("logs"))
    searchState: ({ onSearch: function(text) { if (page.model) page.model.setQuery(text) }, autoAddSearch: true })
    scrollBody: list
    onKeywordsUpdate: keywords => { if (page.model) page.model.setKeywords(keywords) }
    floatingActionButton: followSwitcher

    function addPageKeyword(text) { page.addKeyword(text) }

    actions: AppIconButton {
        objectName: "exportLogsButton"
        glyph: "file_download"
        onClicked: if (page.model) page.model.exportLogs()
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
        objectName: "logsEmpty"
        anchors.fill: parent
        visible: !page.model || page.model.empty
        kind: "log"
        label: (L10n.revision, L10n.text("nullTip", L10n.tr("logs")))
    }

    ListView {
        id: list
        objectName: "logsList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: Math.min(parent.height, contentHeight)
        visible: page.model !== null && !page.model.empty
        clip: true
        verticalLayoutDirection: ListView.BottomToTop
        boundsBehavior: Flickable.StopAtBounds
        model: page.model ? page.model.rows : null
        ScrollBar.vertical: CommonScrollBar { objectName: "logsScrollBar" }
        Component.onCompleted: positionViewAtEnd()

        delegate: LogRow {
            width: list.width
            onAddKeyword: keyword => page.addPageKeyword(keyword)
        }
    }

    FollowTailList {
        objectName: "logsFollow"
        list: list
        endAtTop: true
        items: page.model ? [page.model.revision] : []
        autoScrollToEnd: page.model ? page.model.autoScrollToEnd : false
        onUserScroll: if (page.model) page.model.setAutoScrollToEnd(false)
    }
}
