import QtQuick
import QtQuick.Controls
import Brindlewave

// The connections the core carries now, polled about once a second while
// the page lives, narrowed by the search text and the keywords; close one or
// all, or open a connection's live detail. The list keeps the order of the
// last sample and does not follow its end.
TitledPageScaffold {
    id: page
    objectName: "page_connections"

    property string label: "connections"
    property var home: null
    // Given by the caller, or made over the home page's state at completion
    // and owned by the page.
    property ConnectionsViewModel model: null
    Component.onCompleted: if (!model) model = HistoryPages.connections(page)

    title: (L10n.revision, L10n.tr("connections"))
    searchState: ({ onSearch: function(text) { if (page.model) page.model.setQuery(text) }, autoAddSearch: true })
    scrollBody: list
    onKeywordsUpdate: keywords => { if (page.model) page.model.setKeywords(keywords) }

    // A chain entry or a process name handed over by a row.
    function addPageKeyword(text) { page.addKeyword(text) }

    Component {
        id: detailFrame
        LiveConnectionDetail {
            property string sheetKind
            property var sheet
        }
    }

    actions: AppIconButton {
        objectName: "closeAllConnectionsButton"
        glyph: "clear_all"
        onClicked: if (page.model) page.model.closeAllConnections()
    }

    EmptyStateView {
        objectName: "connectionsEmpty"
        anchors.fill: parent
        visible: !page.model || page.model.empty
        kind: "connection"
        label: (L10n.revision, L10n.text("nullTip", L10n.tr("connections")))
    }

    ListView {
        id: list
        objectName: "connectionsList"
        anchors.fill: parent
        visible: page.model !== null && !page.model.empty
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: page.model ? page.model.rows : null
        ScrollBar.vertical: CommonScrollBar { objectName: "connectionsScrollBar" }

        delegate: TrackerTile {
            id: tile
            required property var model
            width: list.width
            rowId: model.id
            tracker: model.tracker
            pageModel: page.model
            detailComponent: detailFrame
            showTotals: true
            liveDetail: true
            detailTitle: (L10n.revision, L10n.text("details", L10n.tr("connection")))
            onAddKeyword: keyword => page.addPageKeyword(keyword)
            trailing: AppIconButton {
                objectName: "closeConnectionButton"
                implicitWidth: 32
                implicitHeight: 32
                glyph: "block"
                onClicked: page.model.closeOneConnection(tile.rowId)
            }
        }
    }
}
