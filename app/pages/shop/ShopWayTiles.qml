import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The way tiles of the confirmation sheets: the balance (only where it is
// usable) over Alipay and WeChat Pay side by side.
ColumnLayout {
    id: tiles

    property string way
    property bool balanceShown: false
    property string balanceText
    signal chosen(string way)

    spacing: 8

    component Tile: Rectangle {
        id: tile
        property string tileWay
        property string label
        property string glyph
        property string subtitle
        property color tint
        readonly property bool selected: tiles.way === tileWay
        objectName: "wayTile_" + tileWay
        radius: 10
        color: selected ? Qt.alpha(tint, 0.08) : "transparent"
        border.width: selected ? 2 : 1
        border.color: selected ? tint : AppColors.outlineVariant
        implicitHeight: 64
        ColumnLayout {
            anchors.centerIn: parent
            spacing: 2
            Text {
                text: tile.glyph
                font.family: "Material Icons"
                font.pixelSize: 22
                color: tile.selected ? tile.tint : AppColors.onSurfaceVariant
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                text: tile.label
                font.bold: tile.selected
                color: AppColors.onSurface
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                visible: tile.subtitle !== ""
                text: tile.subtitle
                font.pixelSize: 11
                color: AppColors.onSurfaceVariant
                Layout.alignment: Qt.AlignHCenter
            }
        }
        Text {
            visible: tile.selected && tile.tileWay === "balance"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: "check_circle"
            font.family: "Material Icons"
            font.pixelSize: 20
            color: tile.tint
        }
        MouseArea {
            anchors.fill: parent
            onClicked: tiles.chosen(tile.tileWay)
        }
    }

    Tile {
        visible: tiles.balanceShown
        tileWay: "balance"
        label: "余额支付"
        glyph: "account_balance_wallet"
        subtitle: tiles.balanceText
        tint: "#FFA000"
        Layout.fillWidth: true
    }
    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        Tile {
            tileWay: "alipay"
            label: "支付宝"
            glyph: "payments"
            tint: "#1677FF"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
        }
        Tile {
            tileWay: "wxpay"
            label: "微信支付"
            glyph: "chat"
            tint: "#07C160"
            Layout.fillWidth: true
            Layout.preferredWidth: 1
        }
    }
}
