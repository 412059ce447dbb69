import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// One tab's plans. The enterprise tab leads with the seat increase card while
// a seat offer is held, then the custom plan's teaser.
// Without anything to show, "暂无套餐".
ColumnLayout {
    id: tab

    property int tabIndex: 0
    property var shopModel: null
    readonly property bool ready: shopModel !== null
    readonly property var cards: ready && shopModel.tabPlans.length > tabIndex ? shopModel.tabPlans[tabIndex] : []
    readonly property bool enterprise: tabIndex === 2
    readonly property bool seatCard: enterprise && ready && shopModel.showSeatCard
    readonly property bool customEntry: enterprise && ready && shopModel.showCustomEntry

    spacing: 12

    Item { implicitHeight: 4 }

    Rectangle {
        objectName: "shopSeatCard"
        visible: tab.seatCard
        radius: 12
        color: AppColors.surface
        border.color: AppColors.outlineVariant
        implicitHeight: seatRow.implicitHeight + 24
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        RowLayout {
            id: seatRow
            anchors.fill: parent
            anchors.margins: 12
            ColumnLayout {
                spacing: 4
                Layout.fillWidth: true
                Label {
                    text: "增加套餐人数"
                    font.weight: 600
                    color: AppColors.onSurface
                }
                Label {
                    objectName: "shopSeatLine"
                    text: tab.ready ? tab.shopModel.seatLine : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: AppColors.onSurfaceVariant
                    Layout.fillWidth: true
                }
            }
            Text {
                text: "chevron_right"
                font.family: "Material Icons"
                font.pixelSize: 22
                color: AppColors.onSurfaceVariant
            }
        }
        MouseArea {
            objectName: "shopSeatCardArea"
            anchors.fill: parent
            onClicked: tab.shopModel.openSeatUpgrade()
        }
    }

    EnterpriseCustomPlanCard {
        objectName: "shopCustomTeaser"
        visible: tab.customEntry
        teaser: tab.ready ? tab.shopModel.customTeaser : ({})
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        onTapped: tab.shopModel.openCustomPlanPurchase()
        onManageClicked: tab.shopModel.openWebsite()
    }

    Repeater {
        model: tab.cards
        PlanCard {
            required property var modelData
            card: modelData
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            onBuyClicked: tab.shopModel.buy(modelData.id)
            onUpgradeClicked: tab.shopModel.upgrade(modelData.id)
        }
    }

    ColumnLayout {
        objectName: "shopEmptyTab"
        visible: tab.cards.length === 0 && !tab.seatCard && !tab.customEntry
        spacing: 8
        Layout.alignment: Qt.AlignHCenter
        Layout.topMargin: 48
        Text {
            text: "inventory_2"
            font.family: "Material Icons"
            font.pixelSize: 48
            color: AppColors.onSurfaceVariant
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            text: "暂无套餐"
            color: AppColors.onSurfaceVariant
            Layout.alignment: Qt.AlignHCenter
        }
    }
}
