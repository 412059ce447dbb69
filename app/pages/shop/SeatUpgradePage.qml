import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The seat increase sheet over a SeatUpgradeModel: the target seat count with
// its bounds, the price box, the payment methods, the error line, the confirm
// button and the footnote. The model says when to close; a dismissal tells it
// nothing was chosen.
SheetFrame {
    id: root

    property var model: null
    readonly property bool ready: model !== null

    objectName: "seatUpgradePage"
    title: "增加套餐人数"
    width: parent ? parent.width : 420

    Connections {
        target: root.model
        function onCloseRequested(result) {
            if (root.sheet && typeof root.sheet.finish === "function")
                root.sheet.finish(result)
        }
    }

    ColumnLayout {
        width: root.width
        spacing: 14

        Label {
            objectName: "seatCurrentLine"
            text: root.ready ? root.model.currentLine : ""
            font.pixelSize: 13
            color: AppColors.onSurfaceVariant
            Layout.leftMargin: 16
        }

        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Label { text: "目标人数"; color: AppColors.onSurface; Layout.fillWidth: true }
            RoundButton {
                objectName: "seatMinusButton"
                text: "−"
                enabled: root.ready && root.model.minusEnabled
                onClicked: root.model.minus()
            }
            Item {
                implicitWidth: 48
                implicitHeight: 32
                Label {
                    objectName: "seatTargetCount"
                    anchors.centerIn: parent
                    visible: !(root.ready && root.model.loading)
                    text: root.ready ? root.model.targetSeats : ""
                    font.bold: true
                    font.pixelSize: 18
                    color: AppColors.onSurface
                }
                BusyIndicator {
                    objectName: "seatLoading"
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    visible: root.ready && root.model.loading
                    running: visible
                }
            }
            RoundButton {
                objectName: "seatPlusButton"
                text: "+"
                enabled: root.ready && root.model.plusEnabled
                onClicked: root.model.plus()
            }
        }

        Rectangle {
            objectName: "seatPriceBox"
            radius: 12
            color: AppColors.surfaceVariant
            implicitHeight: priceRows.implicitHeight + 24
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            ColumnLayout {
                id: priceRows
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8
                RowLayout {
                    Label { text: root.ready ? root.model.targetPriceLabel : ""; Layout.fillWidth: true }
                    Label { objectName: "seatTargetPrice"; text: root.ready ? root.model.targetPriceText : "" }
                }
                RowLayout {
                    Label { text: "已折抵剩余时长"; Layout.fillWidth: true }
                    Label { objectName: "seatCredit"; text: root.ready ? root.model.creditText : "" }
                }
                Rectangle { height: 1; color: AppColors.outlineVariant; Layout.fillWidth: true }
                RowLayout {
                    Label { text: "需补差价"; font.bold: true; Layout.fillWidth: true }
                    Label {
                        objectName: "seatTopup"
                        text: root.ready ? root.model.topupText : ""
                        font.bold: true
                        font.pixelSize: 18
                        color: AppColors.primary
                    }
                }
            }
        }

        PaymentMethodSelector {
            objectName: "seatPaymentMethods"
            hasOptions: root.ready && root.model.hasOptions
            balanceAllowed: root.ready && root.model.balanceAllowed
            directAllowed: root.ready && root.model.directAllowed
            splitAllowed: root.ready && root.model.splitAllowed
            selectedWay: root.ready ? root.model.method : ""
            balanceFen: root.ready ? root.model.balanceFen : 0
            onWayChosen: way => root.model.chooseMethod(way)
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
        }

        Label {
            objectName: "seatErrorLine"
            visible: text !== ""
            text: root.ready ? root.model.errorText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.error
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
        }

        FilledActionButton {
            objectName: "seatConfirmButton"
            text: root.ready ? root.model.confirmText : ""
            enabled: root.ready && root.model.confirmEnabled
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            onClicked: root.model.confirm()
        }
        Label {
            text: "有效期将从付款当天起重新计算一年，差价中已包含这部分续期费用。"
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: AppColors.onSurfaceVariant
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 20
        }
    }
}
