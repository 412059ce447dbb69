import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// Confirms the purchase of one plan over a PurchaseConfirmModel: the plan and
// its price, the coupon, the payment way, the confirm button and the footnote.
// The model says when to close; a dismissal tells the model nothing was chosen.
SheetFrame {
    id: root

    property var model: null
    readonly property bool ready: model !== null

    objectName: "purchaseConfirmPage"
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

        Rectangle {
            objectName: "confirmSummaryBox"
            radius: 12
            color: AppColors.surfaceVariant
            implicitHeight: summary.implicitHeight + 24
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            ColumnLayout {
                id: summary
                anchors.fill: parent
                anchors.margins: 12
                spacing: 6
                Label {
                    objectName: "confirmPlanName"
                    text: root.ready ? root.model.planName : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.weight: Font.DemiBold
                    color: AppColors.onSurface
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "confirmOriginalPrice"
                    visible: text !== ""
                    text: root.ready ? root.model.originalPriceText : ""
                    font.strikeout: true
                    color: AppColors.onSurfaceVariant
                }
                RowLayout {
                    spacing: 8
                    Label {
                        objectName: "confirmPayable"
                        text: root.ready ? root.model.payableText : ""
                        font.pixelSize: 26
                        font.bold: true
                        color: AppColors.primary
                    }
                    Rectangle {
                        visible: badge.text !== ""
                        radius: 4
                        color: "#D32F2F"
                        implicitWidth: badge.implicitWidth + 8
                        implicitHeight: badge.implicitHeight + 2
                        Label {
                            id: badge
                            objectName: "confirmDiscountBadge"
                            anchors.centerIn: parent
                            text: root.ready ? root.model.discountBadge : ""
                            color: "white"
                            font.pixelSize: 11
                        }
                    }
                }
                Label {
                    visible: text !== ""
                    text: root.ready ? root.model.discountTag : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: "#EF6C00"
                }
            }
        }

        ColumnLayout {
            spacing: 8
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            ItemDelegate {
                objectName: "confirmCouponToggle"
                Layout.fillWidth: true
                onClicked: root.model.toggleCoupon()
                contentItem: RowLayout {
                    spacing: 8
                    Text { text: "local_offer"; font.family: "Material Icons"; font.pixelSize: 20; color: AppColors.primary }
                    Label { text: "我有优惠码"; color: AppColors.onSurface; Layout.fillWidth: true }
                    Text {
                        text: root.ready && root.model.couponExpanded ? "expand_less" : "expand_more"
                        font.family: "Material Icons"
                        font.pixelSize: 22
                        color: AppColors.onSurfaceVariant
                    }
                }
            }
            RowLayout {
                visible: root.ready && root.model.couponExpanded
                spacing: 8
                Layout.fillWidth: true
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    TextField {
                        objectName: "confirmCouponField"
                        placeholderText: "输入优惠码"
                        text: root.ready ? root.model.couponText : ""
                        Layout.fillWidth: true
                        onTextEdited: root.model.setCouponText(text)
                    }
                    Label {
                        objectName: "confirmCouponError"
                        visible: text !== ""
                        text: root.ready ? root.model.couponError : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: AppColors.error
                    }
                }
                Button {
                    objectName: "confirmVerifyButton"
                    enabled: root.ready && !root.model.checking
                    text: root.ready && root.model.checking ? "" : "验证"
                    onClicked: root.model.verify()
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        visible: root.ready && root.model.checking
                        running: visible
                    }
                }
            }
        }

        Label {
            text: "选择支付方式"
            font.weight: Font.Medium
            color: AppColors.onSurface
            Layout.leftMargin: 16
        }
        // The balance way is offered only while the balance can pay what is payable.
        PaymentControls {
            objectName: "confirmPaymentControls"
            plan: root.ready ? ({ name: root.model.planName, price: root.model.planPriceFen }) : ({})
            amountFen: root.ready ? root.model.payableFen : 0
            balanceFen: root.ready ? root.model.balanceFen : 0
            balanceEnabled: root.ready && root.model.balanceUsable
            selectedWay: root.ready ? root.model.way : ""
            onWayChosen: way => root.model.selectWay(way)
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
        }

        FilledActionButton {
            objectName: "confirmPayButton"
            text: root.ready ? root.model.confirmText : ""
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            onClicked: root.model.confirm()
        }
        Label {
            text: "点击支付即代表同意服务条款"
            font.pixelSize: 11
            color: AppColors.onSurfaceVariant
            Layout.alignment: Qt.AlignHCenter
            Layout.bottomMargin: 16
        }
    }
}
