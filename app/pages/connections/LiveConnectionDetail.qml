import QtQuick
import QtQuick.Controls
import Brindlewave

// The detail sheet of a connection or a request: its title, and the rows of
// the record. With `live` (a LiveConnectionDetailModel) the rows follow the
// connections sampler while the sheet is open, under a "Disconnected" bar
// once the connection has gone; the sampler hold goes with the sheet.
Item {
    id: detail
    objectName: "connectionDetail"

    property string title
    property var rows: []
    property LiveConnectionDetailModel live: null

    implicitHeight: 480

    Component.onDestruction: if (live) live.close()

    Text {
        id: heading
        objectName: "connectionDetailTitle"
        x: 16
        y: 16
        width: parent.width - 32
        text: detail.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: Math.round(22 * Style.textScale)
        color: AppColors.onSurface
    }
    Rectangle {
        id: bar
        objectName: "disconnectedBar"
        anchors.top: heading.bottom
        anchors.topMargin: 12
        width: parent.width
        visible: detail.live !== null && detail.live.disconnected
        height: visible ? barText.implicitHeight + 16 : 0
        color: AppColors.secondaryContainer
        Text {
            id: barText
            x: 16
            y: 8
            width: parent.width - 32
            text: (L10n.revision, L10n.tr("disconnected"))
            font.pixelSize: Math.round(12 * Style.textScale)
            color: AppColors.onSecondaryContainer
        }
    }
    ConnectionDetailView {
        anchors.top: bar.visible ? bar.bottom : heading.bottom
        anchors.topMargin: bar.visible ? 0 : 12
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        rows: detail.live ? detail.live.rows : detail.rows
    }
}
