import QtQuick
import QtQuick.Controls
import Brindlewave

// One connection or request of a list: the row's texts, its chain chips (a
// tap adds the entry as a keyword) and what a tap opens: the live detail of a
// connection, or the fixed detail of a request.
ConnectionTile {
    id: tile

    required property string rowId
    required property string rowTitle
    required property string rowTime
    required property string rowProcessText
    required property var rowUpload
    required property var rowDownload
    required property var rowUploadSpeed
    required property var rowDownloadSpeed
    required property var rowChains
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

    function amount(n) { return PageText.formatTrafficPair(Math.max(0, Number(n))) }
    function summary() {
        const parts = [rowTime]
        if (rowProcessText.length > 0)
            parts.push(rowProcessText)
        if (showTotals)
            parts.push(amount(rowUpload) + " ↑ " + amount(rowDownload) + " ↓")
        if (Number(rowUploadSpeed) >= 0 || Number(rowDownloadSpeed) >= 0)
            parts.push(PageText.formatSpeed(Math.max(0, Number(rowUploadSpeed)), Math.max(0, Number(rowDownloadSpeed))))
        return parts.join(" · ")
    }

    titleText: rowTitle
    summaryText: summary()
    chains: rowChains
    onKeywordTapped: keyword => tile.addKeyword(keyword)
    openDetails: function() {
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
