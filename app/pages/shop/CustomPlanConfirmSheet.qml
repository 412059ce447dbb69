import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// Confirms a quoted custom plan over a CustomPlanConfirmModel: the plan and
// the payable amount, the enterprise coupon, the payment method, the chunk
// hint and the confirm button. The model says when to close; a dismissal
// tells it nothing was chosen.
SheetFrame {
    id: root

    property var model: null
    readonly property bool ready: model !== null

    objectName: "customPlanConfirmSheet"
    title: "确认购买"
    width: parent ? parent.width : 420

    Connections {
        target: root.model
        function onCloseRequested() {
            if (root.sheet && typeof root.sheet.finish === "function")
                root.sheet.finish(true)
        }
    }

    ColumnLayout {
        width: root.width
        spacing: 14

        Label {
            objectName: "customConfirmName"
            text: root.ready ? root.model.planName : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.bold: true
            font.pixelSize: 16
            color: AppColors.onSurface
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
        }
        RowLayout {
            spacing: 8
            Layout.leftMargin: 16
            Label {
                objectName: "customConfirmAmount"
                text: root.ready ? root.model.amountText : ""
                font.pixelSize: 26
                font.bold: true
                color: AppColors.primary
            }
            Label {
                objectName: "customConfirmCouponNote"
                visible: text !== ""
                text: root.ready ? root.model.couponNote : ""
                font.pixelSize: 12
                color: "#2E7D32"
            }
        }

        ItemDelegate {
            objectName: "customCouponToggle"
            visible: root.ready && !root.model.couponExpanded
            Layout.leftMargin: 16
            onClicked: root.model.expandCoupon()
            contentItem: RowLayout {
                spacing: 8
                Text { text: "confirmation_number"; font.family: "Material Icons"; font.pixelSize: 20; color: AppColors.primary }
                Label { text: "使用优惠码"; color: AppColors.primary }
            }
        }
        RowLayout {
            visible: root.ready && root.model.couponExpanded
            spacing: 8
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            ColumnLayout {
                spacing: 2
                Layout.fillWidth: true
                TextField {
                    objectName: "customCouponField"
                    placeholderText: "输入企业专属优惠码"
                    text: root.ready ? root.model.couponText : ""
                    readOnly: !(root.ready && root.model.fieldEditable)
                    Layout.fillWidth: true
                    onTextEdited: root.model.couponText = text
                }
                Label {
                    objectName: "customCouponError"
                    visible: text !== ""
                    text: root.ready ? root.model.couponError : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: AppColors.error
                }
            }
            Button {
                objectName: "customCouponVerify"
                visible: root.ready && !root.model.couponApplied
                enabled: root.ready && !root.model.checking
                text: root.ready && root.model.checking ? "" : "验证"
                onClicked: root.model.verifyCoupon()
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    visible: root.ready && root.model.checking
                    running: visible
                }
            }
            Button {
                objectName: "customCouponRemove"
                visible: root.ready && root.model.couponApplied
                flat: true
                text: "移除"
                onClicked: root.model.removeCoupon()
            }
        }

        PaymentMethodSelector {
            objectName: "customPaymentMethods"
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
            objectName: "customSplitHint"
            visible: text !== ""
            text: root.ready ? root.model.splitHint : ""
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: "#EF6C00"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
        }

        FilledActionButton {
            objectName: "customConfirmButton"
            text: root.ready ? root.model.confirmText : ""
            enabled: root.ready && root.model.confirmEnabled
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 20
            onClicked: root.model.confirm()
        }
    }
}
