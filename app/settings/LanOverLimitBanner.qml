import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// The dashboard's notice that LAN devices are blocked over the plan's limit:
// in full with its three buttons until acknowledged, then one row with
// "管理" until nothing is blocked any more.
Rectangle {
    id: banner

    property var model: LanDevicesModel {}
    // Handed over by the dashboard's slot; the model's state says the same.
    property var blockedDevices: []
    readonly property bool acknowledged: model.acknowledged

    // Made only when opened, so the dashboard needs none of the page's types.
    function openPage() {
        const stack = Sheets.navigatorOf(banner)
        if (stack)
            stack.push(Qt.resolvedUrl("LanDevicesPage.qml"))
    }

    objectName: "lanOverLimitBanner"
    radius: 12
    color: AppColors.errorContainer
    implicitHeight: content.implicitHeight + 20 + 8

    ColumnLayout {
        id: content
        x: 12
        y: 4 + 10
        width: banner.width - 20
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: "warning"
                font.family: "Material Icons"
                font.pixelSize: 18
                color: AppColors.onErrorContainer
            }
            Text {
                objectName: "lanOverLimitTitle"
                Layout.fillWidth: true
                text: banner.model.bannerTitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.weight: 600
                font.pixelSize: Math.round(14 * Style.textScale)
                color: AppColors.onErrorContainer
            }
            Button {
                objectName: "lanOverLimitManage"
                visible: banner.acknowledged
                flat: true
                text: "管理"
                Material.foreground: AppColors.onErrorContainer
                onClicked: banner.openPage()
            }
        }
        Item { visible: !banner.acknowledged; implicitHeight: 4 }
        Text {
            objectName: "lanOverLimitDetail"
            visible: !banner.acknowledged
            Layout.fillWidth: true
            Layout.leftMargin: 26
            text: banner.model.bannerDetail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Math.round(13 * Style.textScale)
            color: AppColors.onErrorContainer
        }
        Item { visible: !banner.acknowledged; implicitHeight: 6 }
        Flow {
            visible: !banner.acknowledged
            Layout.fillWidth: true
            layoutDirection: Qt.RightToLeft
            spacing: 4
            // Right to left: the last one given stands first.
            Button {
                objectName: "lanOverLimitAcknowledge"
                flat: true
                text: "我已了解"
                opacity: 0.7
                Material.foreground: AppColors.onErrorContainer
                onClicked: banner.model.acknowledge()
            }
            Button {
                objectName: "lanOverLimitUpgrade"
                flat: true
                text: "升级套餐"
                Material.foreground: AppColors.onErrorContainer
                onClicked: banner.model.openShop(banner)
            }
            Button {
                objectName: "lanOverLimitManageDevices"
                flat: true
                text: "管理设备"
                Material.foreground: AppColors.onErrorContainer
                onClicked: banner.openPage()
            }
        }
    }
}
