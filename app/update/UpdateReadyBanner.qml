import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The dashboard's banner for a downloaded update that is ready to install;
// it takes no room while the download is not ready, the location is not yet
// known to be good, or the user hid it for this launch.
Item {
    id: banner

    property QtObject model: ownModel
    UpdateReadyBannerModel { id: ownModel }

    implicitHeight: model.shown ? card.implicitHeight + 8 : 0
    visible: model.shown

    Rectangle {
        id: card
        objectName: "updateReadyCard"
        width: parent.width
        implicitHeight: row.implicitHeight + 24
        radius: 12
        color: AppColors.secondaryContainer

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            Text {
                Layout.alignment: Qt.AlignTop
                text: "system_update"
                font.family: "Material Icons"
                font.pixelSize: 24
                color: AppColors.primary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "updateReadyTitle"
                    Layout.fillWidth: true
                    text: "新版本已就绪"
                    font.weight: Font.DemiBold
                    color: AppColors.onSecondaryContainer
                }
                Label {
                    objectName: "updateReadyText"
                    Layout.fillWidth: true
                    text: "已为你下载好新版本,点击\"立即安装\"即可完成升级"
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                    color: AppColors.onSecondaryContainer
                }
            }
            FilledActionButton {
                objectName: "updateReadyInstall"
                implicitHeight: 36
                enabled: !banner.model.busy
                text: banner.model.busy ? "" : "立即安装"
                Accessible.name: "立即安装"
                onClicked: banner.model.installNow()
                BusyIndicator {
                    anchors.centerIn: parent
                    width: 16; height: 16; padding: 0
                    visible: banner.model.busy
                    running: visible
                }
            }
            AppIconButton {
                objectName: "updateReadyHide"
                Layout.alignment: Qt.AlignTop
                implicitWidth: 32
                implicitHeight: 32
                glyph: "close"
                ToolTip.visible: hovered
                ToolTip.text: "本次启动隐藏(下次启动若仍未安装会再次提示)"
                onClicked: banner.model.hideThisLaunch()
            }
        }
    }
}
