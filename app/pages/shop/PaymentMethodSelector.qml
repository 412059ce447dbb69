import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The payment ways a quote allows, as full-width tiles; it keeps no state.
// The page holds the chosen way (selectedWay) and stores what wayChosen
// tells it.
ColumnLayout {
    id: selector
    objectName: "paymentMethodSelector"

    property bool hasOptions: false
    property bool balanceAllowed: false
    property bool directAllowed: false
    property bool splitAllowed: false
    property string selectedWay
    property int balanceFen: 0
    signal wayChosen(string way)

    spacing: 8

    PaymentControlsModel {
        id: tiles
        hasOptions: selector.hasOptions
        balanceAllowed: selector.balanceAllowed
        directAllowed: selector.directAllowed
        splitAllowed: selector.splitAllowed
        selectedWay: selector.selectedWay
        balanceFen: selector.balanceFen
        onWayChosen: way => selector.wayChosen(way)
    }

    Rectangle {
        objectName: "paymentMethodsUnavailable"
        visible: !selector.hasOptions
        Layout.fillWidth: true
        implicitHeight: warnRow.implicitHeight + 20
        radius: 8
        color: "#fff3e0"
        border.color: "#ef6c00"
        RowLayout {
            id: warnRow
            anchors.fill: parent
            anchors.margins: 10
            Label { text: "warning_amber"; font.family: "Material Icons"; font.pixelSize: 18; color: "#ef6c00" }
            Label {
                Layout.fillWidth: true
                text: tiles.warningText
                wrapMode: Text.Wrap
                color: "#e65100"
            }
        }
    }

    Repeater {
        model: tiles.tiles
        delegate: Rectangle {
            id: tile
            required property var modelData
            objectName: "paymentMethod_" + modelData.way
            readonly property bool chosen: modelData.selected
            readonly property bool usable: modelData.enabled
            Layout.fillWidth: true
            implicitHeight: row.implicitHeight + 20
            radius: 10
            color: AppColors.surface
            border.width: chosen ? 1.6 : 1
            border.color: chosen ? AppColors.primary : AppColors.outlineVariant
            RowLayout {
                id: row
                anchors.fill: parent
                anchors.margins: 10
                spacing: 10
                Label {
                    text: tile.modelData.way === "balance" ? "account_balance_wallet" : "payments"
                    font.family: "Material Icons"
                    font.pixelSize: 22
                    color: !tile.usable ? AppColors.outline : tile.chosen ? AppColors.primary : AppColors.onSurfaceVariant
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: tile.modelData.label
                        color: tile.usable ? AppColors.onSurface : AppColors.outline
                    }
                    Label {
                        Layout.fillWidth: true
                        objectName: "paymentMethodSubtitle_" + tile.modelData.way
                        visible: text.length > 0
                        text: tile.modelData.subtitle
                        font.pixelSize: 12 * Style.textScale
                        color: AppColors.onSurfaceVariant
                    }
                }
                Label {
                    objectName: "paymentMethodRadio_" + tile.modelData.way
                    text: tile.chosen ? "radio_button_checked" : "radio_button_unchecked"
                    font.family: "Material Icons"
                    font.pixelSize: 20
                    color: tile.chosen ? AppColors.primary : AppColors.outline
                }
            }
            MouseArea {
                anchors.fill: parent
                enabled: tile.usable
                onClicked: tiles.choose(tile.modelData.way)
            }
        }
    }
}
