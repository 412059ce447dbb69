import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// One advice dialog over a PurchaseAdviceModel: the downgrade warning, the
// recommendation of better plans, or the traffic warning. Only its buttons
// close it; the model answers the decision.
CommonDialogFrame {
    id: dialog

    // Held as an object so that it reads null once the answered model is gone
    // (its asker lets it go while the dialog still closes); the kind stays.
    property QtObject model: null
    property string kind: ""
    onModelChanged: if (model) kind = model.kind

    objectName: "purchaseAdviceDialog"
    title: kind === "downgrade" ? "权益变更提醒" : kind === "recommend" ? "为您推荐更优方案" : "流量使用提醒"
    closePolicy: Popup.NoAutoClose
    maxBoxWidth: 380

    Connections {
        target: dialog.model
        function onCloseRequested() { dialog.finish(true) }
    }
    onClosed: {
        if (dialog.model)
            dialog.model.abandon()
        Qt.callLater(dialog.destroy)
    }

    ColumnLayout {
        width: parent ? parent.width : 300
        spacing: 10

        // The downgrade warning.
        Label {
            visible: dialog.kind === "downgrade"
            text: "您正在选择低于当前等级的方案"
            font.bold: true
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Label {
            visible: dialog.kind === "downgrade" && text !== ""
            text: dialog.model ? dialog.model.downgradeText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        // The recommendation.
        Rectangle {
            visible: dialog.kind === "recommend"
            radius: 8
            color: AppColors.surfaceVariant
            implicitHeight: chosen.implicitHeight + 16
            Layout.fillWidth: true
            ColumnLayout {
                id: chosen
                anchors.fill: parent
                anchors.margins: 8
                Label {
                    text: "您当前选择：" + (dialog.model ? dialog.model.chosenName : "")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "adviceChosenPrice"
                    text: dialog.model ? dialog.model.chosenPriceLine : ""
                    color: AppColors.onSurfaceVariant
                }
            }
        }
        Label {
            visible: dialog.kind === "recommend" && text !== ""
            text: dialog.model ? dialog.model.midtierText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        Repeater {
            model: dialog.kind === "recommend" && dialog.model ? dialog.model.recommendations : []
            Rectangle {
                required property var modelData
                required property int index
                objectName: "adviceRecommendation" + index
                radius: 8
                color: "transparent"
                border.color: Qt.alpha(AppColors.primary, 0.4)
                implicitHeight: rec.implicitHeight + 16
                Layout.fillWidth: true
                ColumnLayout {
                    id: rec
                    anchors.fill: parent
                    anchors.margins: 8
                    spacing: 2
                    Label { text: modelData.name; textFormat: Text.PlainText; font.weight: 600 }
                    RowLayout {
                        Label { text: modelData.priceText; font.bold: true; color: AppColors.primary }
                        Label { text: modelData.perDayText; font.pixelSize: 11; color: AppColors.onSurfaceVariant }
                    }
                    Label {
                        objectName: "adviceExtra"
                        visible: text !== ""
                        text: modelData.extraText
                        font.pixelSize: 11
                        color: "#2E7D32"
                    }
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: dialog.model.switchTo(index)
                }
            }
        }
        Rectangle {
            visible: dialog.kind === "recommend" && dialog.model && dialog.model.showPromo
            radius: 8
            color: Qt.alpha("#FFB300", 0.1)
            border.color: "#FFB300"
            implicitHeight: promo.implicitHeight + 16
            Layout.fillWidth: true
            ColumnLayout {
                id: promo
                anchors.fill: parent
                anchors.margins: 8
                spacing: 4
                Label {
                    visible: text !== ""
                    text: dialog.model ? dialog.model.promoName : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: "#D32F2F"
                }
                ItemDelegate {
                    objectName: "adviceCopyCoupon"
                    Layout.fillWidth: true
                    onClicked: dialog.model.copyCoupon()
                    contentItem: RowLayout {
                        Label {
                            text: dialog.model ? dialog.model.promoCoupon : ""
                            textFormat: Text.PlainText
                            font.pixelSize: 18
                            font.bold: true
                            font.letterSpacing: 1
                            Layout.fillWidth: true
                        }
                        Text { text: "content_copy"; font.family: "Material Icons"; font.pixelSize: 18 }
                    }
                }
                Label {
                    visible: text !== ""
                    text: dialog.model ? dialog.model.promoCouponNote : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: "#757575"
                    Layout.fillWidth: true
                }
            }
        }
        Label {
            objectName: "adviceNotice"
            visible: text !== ""
            text: dialog.model ? dialog.model.noticeText : ""
            color: AppColors.primary
        }

        // The traffic warning.
        Rectangle {
            visible: dialog.kind === "traffic"
            radius: 8
            color: Qt.alpha("#EF6C00", 0.08)
            implicitHeight: usage.implicitHeight + 16
            Layout.fillWidth: true
            ColumnLayout {
                id: usage
                anchors.fill: parent
                anchors.margins: 8
                Label { text: "根据您上月的使用记录，月流量使用约为"; wrapMode: Text.Wrap; Layout.fillWidth: true }
                Label {
                    objectName: "adviceUsage"
                    text: dialog.model ? dialog.model.usageText : ""
                    font.pixelSize: 24
                    font.bold: true
                    color: "#D32F2F"
                    Layout.alignment: Qt.AlignHCenter
                }
                Label { text: dialog.model ? dialog.model.bandwidthLine : ""; wrapMode: Text.Wrap; Layout.fillWidth: true }
            }
        }
        Rectangle {
            visible: dialog.kind === "traffic"
            radius: 8
            color: Qt.alpha("#D32F2F", 0.08)
            implicitHeight: exhaust.implicitHeight + 16
            Layout.fillWidth: true
            ColumnLayout {
                id: exhaust
                anchors.fill: parent
                anchors.margins: 8
                Label {
                    text: dialog.model ? dialog.model.exhaustLine : ""
                    font.bold: true
                    color: "#B71C1C"
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Label {
                    text: "❌ 流量耗尽后加速服务将自动暂停\n❌ 需等待下月重置才能恢复\n❌ 期间无法使用任何加速节点"
                    font.pixelSize: 12
                    Layout.fillWidth: true
                }
            }
        }

        // The buttons, stacked: the one the dialog favours filled.
        FilledActionButton {
            objectName: "adviceProceedButton"
            visible: dialog.kind === "downgrade"
            text: dialog.model ? dialog.model.proceedText : ""
            fillColor: "#D32F2F"
            textColor: "white"
            Layout.fillWidth: true
            onClicked: dialog.model.proceed()
        }
        FilledActionButton {
            objectName: "adviceCancelButton"
            text: dialog.kind === "traffic" ? "返回选择更合适的方案" : "返回重新选择"
            outlined: dialog.kind !== "traffic"
            fillColor: "#2E7D32"
            textColor: "white"
            Layout.fillWidth: true
            onClicked: dialog.model.cancel()
        }
        Button {
            objectName: "adviceProceedPlain"
            visible: dialog.kind !== "downgrade"
            flat: true
            text: dialog.model ? dialog.model.proceedText : ""
            Material.foreground: "#757575"
            Layout.fillWidth: true
            onClicked: dialog.model.proceed()
        }
    }
}
