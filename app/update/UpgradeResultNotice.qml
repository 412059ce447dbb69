import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The dashboard's card after a successful upgrade: "已更新完成" with the
// running version, until the user closes it.
Item {
    id: notice

    property QtObject model: ownModel
    UpgradeResultNoticeModel { id: ownModel }

    implicitHeight: model.shown ? card.implicitHeight + 8 : 0
    visible: model.shown

    Rectangle {
        id: card
        objectName: "upgradeResultCard"
        width: parent.width
        implicitHeight: row.implicitHeight + 24
        radius: 12
        color: AppColors.primaryContainer

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            Text {
                text: "check_circle"
                font.family: "Material Icons"
                font.pixelSize: 24
                color: AppColors.primary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "upgradeResultTitle"
                    text: "已更新完成"
                    font.weight: Font.DemiBold
                    color: AppColors.onPrimaryContainer
                }
                Label {
                    objectName: "upgradeResultVersion"
                    Layout.fillWidth: true
                    text: notice.model.versionLine
                    font.pixelSize: 13
                    color: AppColors.onPrimaryContainer
                }
            }
            AppIconButton {
                objectName: "upgradeResultClose"
                implicitWidth: 32
                implicitHeight: 32
                glyph: "close"
                ToolTip.visible: hovered
                ToolTip.text: "知道了"
                onClicked: notice.model.dismiss()
            }
        }
    }
}
