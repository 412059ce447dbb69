import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// Shown while a paid plan is on its way to the account. It has no buttons
// and the user cannot close it; the waiting caller closes it through its
// model (a PaymentPlanSyncModel).
CommonDialogFrame {
    id: dialog
    objectName: "paymentPlanSyncDialog"

    property var model: null

    closePolicy: Popup.NoAutoClose

    Connections {
        target: dialog.model
        function onCloseRequested() { dialog.finish("closed") }
    }
    Component.onCompleted: if (model && model.finished) dialog.finish("closed")

    ColumnLayout {
        width: parent ? parent.width : 252
        spacing: 12

        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "sync"
            font.family: "Material Icons"
            font.pixelSize: 48
            color: AppColors.primary
        }
        Label {
            objectName: "paymentPlanSyncTitle"
            Layout.alignment: Qt.AlignHCenter
            text: "正在同步套餐配置"
            font.pixelSize: 16 * Style.textScale
            font.bold: true
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: "支付已完成。正在为您应用新套餐的线路配置，请稍候。"
            wrapMode: Text.Wrap
            font.pixelSize: 14 * Style.textScale
        }
        ProgressBar {
            objectName: "paymentPlanSyncProgress"
            Layout.fillWidth: true
            from: 0
            to: 1
            value: dialog.model ? dialog.model.value : 0
            indeterminate: dialog.model ? dialog.model.indeterminate : true
        }
        Label {
            objectName: "paymentPlanSyncRemaining"
            Layout.alignment: Qt.AlignHCenter
            text: dialog.model ? dialog.model.label : ""
            font.pixelSize: 12 * Style.textScale
        }
    }
}
