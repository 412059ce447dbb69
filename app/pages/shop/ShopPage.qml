import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The shop tab over a ShopPageModel: loading, the error view, or the content
// with the plan summary, the level notes and the notices scrolling away over
// a pinned tab bar and the plans of the chosen tab. Pulling the list down
// reloads. The sheets and dialogs the model asks for open over the page.
TitledPage {
    id: page

    property string label: "shop"
    property var home: null
    property var model: null
    readonly property bool ready: model !== null
    // The sheet or dialog model being opened, read by its component once.
    property var opening: null

    objectName: "shopPage"
    title: "商店"

    Component.onCompleted: {
        if (!model)
            model = ShopPages.page(home, page)
        followRoute()
    }
    Component.onDestruction: if (ready) model.detach()
    StackView.onStatusChanged: followRoute()
    function followRoute() {
        if (ready)
            model.routeCurrent = page.StackView.view === null || page.StackView.status === StackView.Active
    }

    readonly property var noticeColours: ({ red: "#D32F2F", orange: "#EF6C00", purple: "#7B1FA2" })

    Connections {
        target: page.model
        function onPurchaseConfirmRequested(sheet) { page.openSheet(confirmSheet, sheet) }
        function onUpgradeConfirmRequested(sheet) { page.openSheet(upgradeSheet, sheet) }
        function onSeatUpgradeRequested(sheet) { page.openSheet(seatSheet, sheet) }
        function onAdviceRequested(dialog) {
            const shown = adviceDialog.createObject(page.Overlay.overlay, { model: dialog })
            if (shown)
                shown.open()
            else
                dialog.abandon()
        }
    }
    function openSheet(component, sheetModel) {
        page.opening = sheetModel
        Sheets.showSheet(component, page, { width: 420 }, result => {
            if (result === undefined)
                sheetModel.dismiss()
        })
        page.opening = null
    }

    Component {
        id: confirmSheet
        PurchaseConfirmPage { Component.onCompleted: model = page.opening }
    }
    Component {
        id: upgradeSheet
        PlanUpgradePage { Component.onCompleted: model = page.opening }
    }
    Component {
        id: seatSheet
        SeatUpgradePage { Component.onCompleted: model = page.opening }
    }
    Component {
        id: adviceDialog
        PurchaseAdviceDialog {}
    }

    Item {
        anchors.fill: parent

        BusyIndicator {
            objectName: "shopLoading"
            anchors.centerIn: parent
            visible: page.ready && page.model.loading
            running: visible
        }

        ColumnLayout {
            objectName: "shopErrorView"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            visible: page.ready && !page.model.loading && page.model.hasError
            spacing: 12
            Text {
                text: "error_outline"
                font.family: "Material Icons"
                font.pixelSize: 56
                color: AppColors.error
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                text: "商店暂时无法加载"
                font.pixelSize: 18
                font.weight: Font.Medium
                color: AppColors.onSurface
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "shopErrorText"
                text: page.ready ? page.model.errorText : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: AppColors.onSurfaceVariant
                Layout.fillWidth: true
            }
            Label {
                text: "您也可以前往官网完成购买。"
                color: AppColors.onSurfaceVariant
                Layout.alignment: Qt.AlignHCenter
            }
            Flow {
                spacing: 12
                Layout.alignment: Qt.AlignHCenter
                FilledActionButton {
                    objectName: "shopRetryButton"
                    text: "重试"
                    onClicked: page.model.reloadShop()
                }
                FilledActionButton {
                    objectName: "shopWebsiteButton"
                    text: "打开官网"
                    outlined: true
                    onClicked: page.model.openWebsite()
                }
            }
        }

        Flickable {
            id: flick
            objectName: "shopContent"
            anchors.fill: parent
            visible: page.ready && !page.model.loading && !page.model.hasError
            contentWidth: width
            contentHeight: content.implicitHeight + 24
            boundsBehavior: Flickable.DragOverBounds
            clip: true
            ScrollBar.vertical: CommonScrollBar {}
            onDragEnded: if (contentY < -64 && page.ready) page.model.reloadShop()

            Column {
                id: content
                width: flick.width
                spacing: 0

                ColumnLayout {
                    id: header
                    width: parent.width
                    spacing: 12
                    Item { implicitHeight: 4 }
                    ShopSummaryCard {
                        model: page.model
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                    }
                    ShopLevelNotes {
                        model: page.model
                        visible: page.ready && page.model.levelNotes.length > 0
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.rightMargin: 16
                    }
                    Repeater {
                        model: page.ready ? page.model.notices : []
                        ShopNotice {
                            required property var modelData
                            notice: modelData
                            tint: page.noticeColours[modelData.colour] || "#D32F2F"
                            Layout.fillWidth: true
                            Layout.leftMargin: 16
                            Layout.rightMargin: 16
                            onCompareClicked: page.model.openCompareUrl()
                            onCloseClicked: page.model.dismissNotice(modelData.key)
                        }
                    }
                    Item { implicitHeight: 4 }
                }
                // Where the tab bar stands until it pins to the top.
                Item { width: parent.width; height: tabs.height }

                StackLayout {
                    id: tabPages
                    width: parent.width
                    currentIndex: page.ready ? page.model.currentTab : 0
                    height: children[currentIndex] ? children[currentIndex].implicitHeight : 0
                    // A sideways swipe moves between the tabs; the list still
                    // scrolls up and down under the same finger.
                    DragHandler {
                        objectName: "shopTabSwipe"
                        target: null
                        yAxis.enabled: false
                        onActiveChanged: if (!active && page.ready) page.model.swipeTabs(translation.x, tabPages.width)
                    }
                    Repeater {
                        model: 3
                        ShopTabContent {
                            required property int index
                            objectName: "shopTab" + index
                            tabIndex: index
                            shopModel: page.model
                        }
                    }
                }
            }
        }

        TabBar {
            id: tabs
            objectName: "shopTabBar"
            visible: flick.visible
            width: parent.width
            y: Math.max(0, header.height - flick.contentY)
            currentIndex: page.ready ? page.model.currentTab : 0
            onCurrentIndexChanged: if (page.ready) page.model.currentTab = currentIndex
            Repeater {
                model: page.ready ? page.model.tabLabels : []
                TabButton {
                    required property string modelData
                    required property int index
                    objectName: "shopTabButton" + index
                    text: modelData
                }
            }
        }
    }
}
