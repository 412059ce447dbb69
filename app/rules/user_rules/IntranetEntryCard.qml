import QtQuick
import QtQuick.Controls
import Brindlewave

// The way from the custom rules page to the intranet page. Stands in for the
// shop's card of the same name and texts until that one is placed here.
AbstractButton {
    id: card

    objectName: "intranetEntryCard"
    implicitHeight: row.implicitHeight + 28
    hoverEnabled: true

    background: Rectangle {
        radius: 14
        color: card.pressed ? Qt.darker(AppColors.surfaceVariant, 1.05) : AppColors.surfaceVariant
        Behavior on color { ColorAnimation { duration: 200 } }
    }
    contentItem: Item {
        Row {
            id: row
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 32
            spacing: 12
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: "\u{1F3E2}"
                textFormat: Text.PlainText
                font.pixelSize: 22
            }
            Column {
                width: parent.width - 34 - 12 - 24 - 12
                Label {
                    width: parent.width
                    text: "管理内网"
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: AppColors.onSurface
                }
                Label {
                    width: parent.width
                    text: "公司 / 家庭内网访问不通？在这里一次配好域名后缀和网段。"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppColors.onSurfaceVariant
                }
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: "\u203A"
                textFormat: Text.PlainText
                font.pixelSize: 24
                color: AppColors.onSurfaceVariant
            }
        }
    }
}
