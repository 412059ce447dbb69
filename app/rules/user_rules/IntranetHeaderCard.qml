import QtQuick
import QtQuick.Controls
import Brindlewave

// The intranet page's introduction; the example line shows only while
// nothing has been added.
Rectangle {
    id: card

    property bool hasEntries: false
    readonly property string exampleDomain: "corp.example.com"

    objectName: "intranetHeaderCard"
    implicitHeight: column.implicitHeight + 32
    radius: 14
    color: Qt.rgba(AppColors.primary.r, AppColors.primary.g, AppColors.primary.b, 0.3)

    Row {
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12

        Label {
            text: "\u{1F3E2}"
            textFormat: Text.PlainText
            font.pixelSize: 22
        }
        Column {
            id: column
            width: parent.width - 34 - 12
            spacing: 6

            Label {
                width: parent.width
                text: "把公司 / 家里的内网放到这里"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: AppColors.onSurface
            }
            Label {
                width: parent.width
                text: "把公司域名后缀（如 " + card.exampleDomain + "）和私有网段（如 10.0.0.0/8）加进来，这些地址不再绕代理，直接走本地网络。建议保持下方\"内网域名用 DHCP 下发的 DNS\"开启，让 DHCP 下发的内网 DNS 帮你解析域名。"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppColors.onSurface
            }
            Label {
                objectName: "intranetHeaderExample"
                width: parent.width
                visible: !card.hasEntries
                text: "示例：加 \"" + card.exampleDomain + "\"，公司 OA、邮件、内部数据库都会被自动识别为内网。"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.italic: true
                color: AppColors.onSurfaceVariant
            }
        }
    }
}
