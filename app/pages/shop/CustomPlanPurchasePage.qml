import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The custom enterprise plan, bought per seat at a live quote, over a
// CustomPlanPageModel made by the opener: the pending split card, the seat
// card (custom mode), the quote card with its one notice, the benefits and
// the buy button. The confirm sheet the checkout asks for opens over it.
TitledPageScaffold {
    id: page
    objectName: "customPlanPurchasePage"
    title: ready ? model.title : ""

    property var model: null
    readonly property bool ready: !!model
    property var opening: null
    readonly property var tints: ({ red: "#D32F2F", amber: "#F57C00", blue: "#1976D2" })

    function close() {
        const view = page.StackView.view
        if (view && view.currentItem === page)
            view.pop()
    }

    Component.onDestruction: if (ready) model.detach()
    StackView.onRemoved: if (ready) model.detach()

    Connections {
        target: page.model
        function onCloseRequested() { page.close() }
        function onConfirmSheetRequested(sheet) {
            page.opening = sheet
            Sheets.showSheet(confirmSheet, page, { width: 420 }, result => {
                if (result === undefined)
                    sheet.dismiss()
            })
            page.opening = null
        }
    }
    Component {
        id: confirmSheet
        CustomPlanConfirmSheet { Component.onCompleted: model = page.opening }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.implicitHeight + 32
        clip: true
        ScrollBar.vertical: CommonScrollBar {}

        ColumnLayout {
            id: body
            x: 16
            y: 16
            width: flick.width - 32
            spacing: 12

            Rectangle {
                objectName: "customPendingSplitCard"
                visible: page.ready && page.model.pendingSplit
                radius: 12
                color: "#FFF8E1"
                border.color: "#FFB300"
                implicitHeight: pendingColumn.implicitHeight + 24
                Layout.fillWidth: true
                ColumnLayout {
                    id: pendingColumn
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 6
                    Label { text: "您有一笔进行中的分笔订单"; font.bold: true; color: "#E65100" }
                    Label {
                        objectName: "customPendingSplitText"
                        text: page.ready ? page.model.pendingSplitText : ""
                        wrapMode: Text.Wrap
                        color: AppColors.onSurface
                        Layout.fillWidth: true
                    }
                    Button {
                        objectName: "customPendingSplitOpen"
                        text: "前往处理"
                        Layout.alignment: Qt.AlignRight
                        onClicked: page.model.openPendingSplit()
                    }
                }
            }

            Rectangle {
                objectName: "customSeatCard"
                visible: page.ready && page.model.customMode
                radius: 12
                color: AppColors.surface
                border.color: AppColors.outlineVariant
                implicitHeight: seatColumn.implicitHeight + 24
                Layout.fillWidth: true
                ColumnLayout {
                    id: seatColumn
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 6
                    RowLayout {
                        Label { text: "团队人数"; color: AppColors.onSurface; Layout.fillWidth: true }
                        Label {
                            objectName: "customSeatLabel"
                            text: page.ready ? page.model.seatLabel : ""
                            font.bold: true
                            font.pixelSize: 22
                            color: AppColors.onSurface
                        }
                    }
                    Slider {
                        id: seatSlider
                        objectName: "customSeatSlider"
                        from: page.ready ? page.model.seatMin : 0
                        to: page.ready ? page.model.seatMax : 1
                        stepSize: page.ready && page.model.seatMax - page.model.seatMin >= 1 ? 1 : 0
                        snapMode: Slider.SnapAlways
                        value: page.ready ? page.model.seats : 0
                        enabled: page.ready && !page.model.busy
                        Layout.fillWidth: true
                        onMoved: page.model.moveSlider(value)
                        ToolTip {
                            parent: seatSlider.handle
                            visible: seatSlider.pressed
                            text: page.ready ? page.model.seatLabel : ""
                        }
                    }
                    RowLayout {
                        spacing: 6
                        Label {
                            objectName: "customReferencePrice"
                            text: page.ready ? page.model.referenceText : ""
                            font.pixelSize: 13
                            color: page.ready && page.model.referenceMissing ? "#EF6C00" : AppColors.onSurfaceVariant
                        }
                        Rectangle {
                            visible: page.ready && page.model.fixedTier
                            radius: 4
                            color: "#EDE7F6"
                            implicitWidth: fixedBadge.implicitWidth + 8
                            implicitHeight: fixedBadge.implicitHeight + 2
                            Label { id: fixedBadge; anchors.centerIn: parent; text: "固定套餐档"; font.pixelSize: 11; color: "#5E35B1" }
                        }
                        Item { Layout.fillWidth: true }
                        Label { text: "以下方报价为准"; font.pixelSize: 11; color: AppColors.onSurfaceVariant }
                    }
                }
            }

            Rectangle {
                objectName: "customQuoteCard"
                radius: 12
                color: AppColors.surface
                border.color: AppColors.outlineVariant
                implicitHeight: quoteColumn.implicitHeight + 24
                Layout.fillWidth: true
                readonly property string view: page.ready ? page.model.quoteView : "loading"
                ColumnLayout {
                    id: quoteColumn
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 6
                    RowLayout {
                        visible: parent.parent.view === "loading"
                        spacing: 8
                        BusyIndicator { objectName: "customQuoteLoading"; width: 20; height: 20; implicitWidth: 20; implicitHeight: 20; running: parent.visible }
                        Label { text: "正在获取报价..."; color: AppColors.onSurfaceVariant }
                    }
                    RowLayout {
                        visible: parent.parent.view === "error" || parent.parent.view === "expired"
                        spacing: 8
                        Label {
                            objectName: "customQuoteProblem"
                            text: parent.parent.parent.view === "error" ? (page.ready ? page.model.quoteError : "")
                                                                        : "报价已过期，请重新获取"
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: parent.parent.parent.view === "error" ? "#D32F2F" : "#EF6C00"
                            Layout.fillWidth: true
                        }
                        Button {
                            objectName: "customQuoteRetry"
                            flat: true
                            text: parent.parent.parent.view === "error" ? "重试" : "重新获取"
                            onClicked: page.model.refetchQuote()
                        }
                    }
                    ColumnLayout {
                        visible: parent.parent.view === "valid"
                        spacing: 6
                        Layout.fillWidth: true
                        Label {
                            objectName: "customQuoteName"
                            text: page.ready ? page.model.quoteName : ""
                            textFormat: Text.PlainText
                            font.bold: true
                            color: AppColors.onSurface
                        }
                        Label {
                            objectName: "customQuotePrice"
                            text: page.ready ? page.model.quotePrice : ""
                            font.pixelSize: 26
                            font.bold: true
                            color: AppColors.primary
                        }
                        Label {
                            objectName: "customQuoteDetails"
                            text: page.ready ? page.model.quoteDetails : ""
                            font.pixelSize: 12
                            color: AppColors.onSurfaceVariant
                        }
                        Rectangle {
                            id: noticeBox
                            objectName: "customTransitionNotice"
                            readonly property var notice: page.ready ? page.model.notice : ({})
                            readonly property color tint: page.tints[notice.colour] || "#D32F2F"
                            visible: notice.text !== undefined && notice.text !== ""
                            radius: 8
                            color: Qt.rgba(tint.r, tint.g, tint.b, 0.1)
                            implicitHeight: noticeColumn.implicitHeight + 16
                            Layout.fillWidth: true
                            ColumnLayout {
                                id: noticeColumn
                                anchors.fill: parent
                                anchors.margins: 8
                                spacing: 4
                                RowLayout {
                                    spacing: 6
                                    Text { text: "info"; font.family: "Material Icons"; font.pixelSize: 18; color: noticeBox.tint }
                                    Label {
                                        objectName: "customTransitionNoticeText"
                                        text: noticeBox.notice.text || ""
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        font.pointSize: 9.375 // 12.5 px at 96 dpi
                                        color: noticeBox.tint
                                        Layout.fillWidth: true
                                    }
                                }
                                Button {
                                    objectName: "customManageMembers"
                                    visible: noticeBox.notice.action === "manageMembers"
                                    flat: true
                                    text: "前往官网管理成员"
                                    Layout.alignment: Qt.AlignRight
                                    onClicked: page.model.manageMembers()
                                }
                            }
                        }
                    }
                }
            }

            Rectangle {
                objectName: "customBenefitsCard"
                visible: page.ready && page.model.benefits.length > 0
                radius: 12
                color: AppColors.surface
                border.color: AppColors.outlineVariant
                implicitHeight: benefitFlow.implicitHeight + 24
                Layout.fillWidth: true
                Flow {
                    id: benefitFlow
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8
                    Repeater {
                        model: page.ready ? page.model.benefits : []
                        RowLayout {
                            required property string modelData
                            spacing: 4
                            Text { text: "check_circle"; font.family: "Material Icons"; font.pixelSize: 16; color: "#2E7D32" }
                            Label { text: modelData; textFormat: Text.PlainText; font.pixelSize: 13 }
                        }
                    }
                }
            }

            FilledActionButton {
                objectName: "customBuyButton"
                text: page.ready && page.model.busy ? "" : (page.ready ? page.model.buyLabel : "")
                enabled: page.ready && page.model.buyEnabled
                Layout.fillWidth: true
                onClicked: page.model.pressBuy()
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    visible: page.ready && page.model.busy
                    running: visible
                }
            }
        }
    }
}
