import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The way from the custom rules page to the intranet page: a tap runs the
// page's onClicked, which pushes the intranet page.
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
        RowLayout {
            id: row
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 32
            spacing: 12
            Text {
                text: "\ueb2f"
                font.family: "Material Icons"
                font.pixelSize: 24
                color: AppColors.primary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "intranetEntryTitle"
                    Layout.fillWidth: true
                    text: "管理内网"
                    textFormat: Text.PlainText
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: AppColors.onSurface
                }
                Label {
                    Layout.fillWidth: true
                    text: "公司 / 家庭内网访问不通？在这里一次配好域名后缀和网段。"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppColors.onSurfaceVariant
                }
            }
            Text {
                text: "\ue5cc"
                font.family: "Material Icons"
                font.pixelSize: 22
                color: AppColors.onSurfaceVariant
            }
        }
    }
}
