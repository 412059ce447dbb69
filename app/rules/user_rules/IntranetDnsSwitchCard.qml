import QtQuick
import QtQuick.Controls
import Brindlewave

// Whether the intranet suffixes resolve through the system's DNS.
Rectangle {
    id: card

    property bool useSystemDns: true

    signal toggled(bool value)

    objectName: "intranetDnsSwitchCard"
    implicitHeight: Math.max(texts.implicitHeight, dnsSwitch.implicitHeight) + 32
    radius: 14
    color: AppColors.surfaceVariant

    Row {
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 32 - dnsSwitch.width
        spacing: 10
        Label {
            text: "\u{1F310}"
            textFormat: Text.PlainText
            font.pixelSize: 22
        }
        Column {
            id: texts
            width: parent.width - 32
            spacing: 4
            Label {
                width: parent.width
                text: "内网域名用 DHCP 下发的 DNS"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: AppColors.onSurface
            }
            Label {
                width: parent.width
                text: "开启后，上面的内网域名后缀会走本机系统 DNS（通常是公司 / 家庭 WiFi 由 DHCP 自动下发的内网 DNS）解析。一般场景建议保持开启。"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppColors.onSurfaceVariant
            }
        }
    }
    Switch {
        id: dnsSwitch
        objectName: "intranetDnsSwitch"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        checked: card.useSystemDns
        onToggled: {
            const value = checked
            // The switch keeps showing the stored value; the page decides.
            checked = Qt.binding(() => card.useSystemDns)
            card.toggled(value)
        }
    }
}
