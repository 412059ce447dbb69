import QtQuick
import QtQuick.Controls
import Brindlewave

// One connection or request of a list: the shared connection row over the
// list's record, a chip tap adding the entry as a keyword, and what a tap
// opens: the live detail of a connection, or the fixed detail of a request.
ConnectionTile {
    id: tile

    required property string rowId
    // The page's view model (TrackerListViewModel).
    required property var pageModel
    property bool showTotals: false
    property bool liveDetail: false
    property string detailTitle
    // The detail sheet's body (a LiveConnectionDetail), from the page: the
    // sheet outlives the row, which goes with the next list without it.
    property Component detailComponent: null

    signal addKeyword(string keyword)

    objectName: "trackerTile_" + rowId
    showTrafficTotals: showTotals
    onKeywordTapped: keyword => tile.addKeyword(keyword)
    openConnectionDetails: function() {
        const shown = Sheets.showExtendPage(tile.detailComponent, tile, {}, null)
        if (!shown || !shown.body)
            return
        shown.body.title = tile.detailTitle
        if (tile.liveDetail)
            shown.body.live = tile.pageModel.openLiveDetail(tile.rowId, tile.showTotals, shown.body)
        else
            shown.body.rows = tile.pageModel.detailRows(tile.rowId, tile.showTotals)
    }
}
