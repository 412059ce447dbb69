import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// One payment intent paid chunk by chunk. `model` is a SplitOrderPageModel
// made by the opener; the page starts it when shown and tells it when it
// goes. Texts from the service (the plan name) are drawn as plain text.
TitledPageScaffold {
    id: page
    objectName: "splitOrderPage"
    title: "分笔支付"

    property var model: null
    readonly property bool ready: !!model

    function close() {
        const view = page.StackView.view
        if (view && view.currentItem === page)
            view.pop()
    }

    Component.onCompleted: if (ready) model.start()
    Component.onDestruction: if (ready) model.leave()
    StackView.onRemoved: if (ready) model.leave()

    Connections {
        target: page.model
        function onCloseRequested() { page.close() }
    }
    // Back from the browser: the status is loaded again without the spinner.
    Connections {
        target: Qt.application
        function onStateChanged() {
            if (page.ready && Qt.application.state === Qt.ApplicationActive)
                page.model.appResumed()
        }
    }

    component InfoCard: Rectangle {
        default property alias content: cardColumn.data
        Layout.fillWidth: true
        implicitHeight: cardColumn.implicitHeight + 24
        radius: 12
        color: AppColors.surfaceVariant
        ColumnLayout {
            id: cardColumn
            anchors.fill: parent
            anchors.margins: 12
            spacing: 6
        }
    }
    component Row2: RowLayout {
        property string label
        property string value
        property string valueName
        Layout.fillWidth: true
        Label { text: parent.label; Layout.fillWidth: true; color: AppColors.onSurfaceVariant }
        Label { objectName: parent.valueName; text: parent.value; textFormat: Text.PlainText }
    }

    BusyIndicator {
        objectName: "splitOrderLoading"
        anchors.centerIn: parent
        visible: page.ready && page.model.loading && !page.model.hasIntent
    }

    ColumnLayout {
        objectName: "splitOrderError"
        anchors.centerIn: parent
        visible: page.ready && !page.model.loading && !page.model.hasIntent
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "error_outline"; font.family: "Material Icons"; font.pixelSize: 40; color: AppColors.error
        }
        Label { Layout.alignment: Qt.AlignHCenter; text: page.ready ? page.model.errorText : "" }
        Button {
            objectName: "splitOrderRetry"
            Layout.alignment: Qt.AlignHCenter
            text: "重试"
            highlighted: true
            onClicked: page.model.refresh()
        }
    }

    Flickable {
        id: list
        anchors.fill: parent
        visible: page.ready && page.model.hasIntent
        contentHeight: column.implicitHeight + 32
        clip: true
        onDragEnded: if (contentY < -60) page.model.refresh()

        ColumnLayout {
            id: column
            x: 16; y: 16
            width: list.width - 32
            spacing: 12

            InfoCard {
                RowLayout {
                    Label { text: "shopping_bag"; font.family: "Material Icons"; font.pixelSize: 22; color: AppColors.primary }
                    Label {
                        objectName: "splitOrderPlanName"
                        Layout.fillWidth: true
                        text: page.ready ? page.model.planName : ""
                        textFormat: Text.PlainText
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        wrapMode: Text.Wrap
                        font.bold: true
                    }
                }
                RowLayout {
                    Label { text: "套餐总额"; Layout.fillWidth: true }
                    Label { objectName: "splitOrderTarget"; text: page.ready ? page.model.targetText : ""; font.bold: true }
                }
                Label {
                    objectName: "splitOrderNumberLine"
                    text: page.ready ? page.model.orderLine : ""
                    font.pixelSize: 12 * Style.textScale
                    color: AppColors.onSurfaceVariant
                }
            }

            InfoCard {
                RowLayout {
                    Label { text: "timeline"; font.family: "Material Icons"; font.pixelSize: 20; color: AppColors.primary }
                    Label { text: "支付进度"; Layout.fillWidth: true; font.bold: true }
                    Label { objectName: "splitOrderPercent"; text: page.ready ? page.model.progressText : "" }
                }
                ProgressBar {
                    objectName: "splitOrderProgress"
                    Layout.fillWidth: true
                    from: 0; to: 1
                    value: page.ready ? page.model.progress : 0
                }
                Row2 { label: "已支付"; value: page.ready ? page.model.paidRow : ""; valueName: "splitOrderPaid" }
                Row2 { label: "剩余"; value: page.ready ? page.model.remainingRow : ""; valueName: "splitOrderRemaining" }
                Row2 { label: "计划笔数"; value: page.ready ? page.model.chunksRow : ""; valueName: "splitOrderChunks" }
            }

            InfoCard {
                visible: page.ready && page.model.showExplanation
                RowLayout {
                    Label { text: "info"; font.family: "Material Icons"; font.pixelSize: 20; color: AppColors.primary }
                    Label { text: "分笔支付说明"; font.bold: true }
                }
                Label {
                    Layout.fillWidth: true
                    text: page.ready ? page.model.explanationText : ""
                    wrapMode: Text.Wrap
                    font.pixelSize: 12 * Style.textScale
                }
            }

            // The action area, by the intent's state.
            Rectangle {
                objectName: "splitOrderDone"
                visible: page.ready && page.model.actionArea === "completed"
                Layout.fillWidth: true
                implicitHeight: 56
                radius: 12
                color: "#e8f5e9"
                RowLayout {
                    anchors.centerIn: parent
                    Label { text: "check_circle"; font.family: "Material Icons"; font.pixelSize: 22; color: "#2e7d32" }
                    Label { text: page.ready ? page.model.actionText : ""; font.bold: true; color: "#2e7d32" }
                }
            }
            InfoCard {
                objectName: "splitOrderCancelled"
                visible: page.ready && page.model.actionArea === "cancelled"
                RowLayout {
                    Label { text: "cancel"; font.family: "Material Icons"; font.pixelSize: 20 }
                    Label { text: page.ready ? page.model.actionText : "" }
                }
            }
            InfoCard {
                objectName: "splitOrderSupport"
                visible: page.ready && (page.model.actionArea === "needsSupport" || page.model.actionArea === "manual")
                Label {
                    objectName: "splitOrderSupportTitle"
                    text: page.ready && page.model.actionArea === "needsSupport" ? "需要客服协助处理" : "订单需要人工处理"
                    font.bold: true
                    color: AppColors.error
                }
                Label {
                    objectName: "splitOrderSupportText"
                    Layout.fillWidth: true
                    text: page.ready ? page.model.actionText : ""
                    wrapMode: Text.Wrap
                }
                TextEdit {
                    visible: page.ready && page.model.actionArea === "manual"
                    text: page.ready ? page.model.orderNumberText : ""
                    readOnly: true
                    selectByMouse: true
                    color: AppColors.onSurface
                }
            }

            ColumnLayout {
                objectName: "splitOrderPayment"
                visible: page.ready && page.model.actionArea === "payment"
                Layout.fillWidth: true
                spacing: 8
                Rectangle {
                    objectName: "splitOrderTopup"
                    visible: page.ready && page.model.topupText.length > 0
                    Layout.fillWidth: true
                    implicitHeight: topupLabel.implicitHeight + 20
                    radius: 8
                    color: "#fff8e1"
                    border.color: "#ffb300"
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 10
                        Label { text: "account_balance_wallet"; font.family: "Material Icons"; font.pixelSize: 18; color: "#ff8f00" }
                        Label {
                            id: topupLabel
                            Layout.fillWidth: true
                            text: page.ready ? page.model.topupText : ""
                            wrapMode: Text.Wrap
                        }
                    }
                }
                Button {
                    objectName: "splitOrderPayNext"
                    Layout.fillWidth: true
                    highlighted: true
                    enabled: page.ready && page.model.mainButtonEnabled
                    text: page.ready && !page.model.busy ? page.model.mainButtonText : ""
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 20; height: 20
                        visible: page.ready && page.model.busy
                    }
                    onClicked: page.model.payNextChunk()
                }
                Button {
                    objectName: "splitOrderRefresh"
                    Layout.fillWidth: true
                    flat: true
                    text: "刷新状态"
                    icon.name: "view-refresh"
                    onClicked: page.model.refresh()
                }
                Label {
                    objectName: "splitOrderCannotCancel"
                    visible: page.ready && !page.model.canCancel
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: page.ready ? page.model.cannotCancelText : ""
                    wrapMode: Text.Wrap
                    font.pixelSize: 12 * Style.textScale
                }
                Button {
                    objectName: "splitOrderCancel"
                    visible: page.ready && page.model.canCancel
                    Layout.alignment: Qt.AlignHCenter
                    flat: true
                    text: "取消订单"
                    Material.foreground: AppColors.error
                    onClicked: page.model.confirmCancelIntent()
                }
            }
        }
    }
}
