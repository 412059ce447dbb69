import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The local-data trouble screen: the two folders, the buttons that open and
// copy them (not when the loopback is blocked), the reset note for the kinds
// it helps and, when the core cannot start, the re-download of the newest
// installer. "我知道了" closes it.
CommonDialogFrame {
    id: dialog
    objectName: "localRescueHelpDialog"

    property string kind: "localConfigUnknown"
    property string installDir: ""
    property string dataDir: ""

    maxBoxWidth: 420

    LocalRescueHelpModel {
        id: help
        kind: dialog.kind
        installDir: dialog.installDir
        dataDir: dialog.dataDir
    }

    header: RowLayout {
        spacing: 8
        Item { implicitWidth: 16 }
        Label {
            objectName: "localRescueIcon"
            Layout.topMargin: 24
            text: "healing"
            font.family: "Material Icons"
            font.pixelSize: 24
            color: AppColors.primary
        }
        Label {
            objectName: "localRescueTitle"
            Layout.topMargin: 24
            Layout.fillWidth: true
            text: help.title
            textFormat: Text.PlainText
            elide: Label.ElideRight
            font.pixelSize: 20
        }
    }

    ColumnLayout {
        width: parent ? parent.width : 372
        spacing: 10

        Label {
            objectName: "localRescueIntro"
            Layout.fillWidth: true
            text: help.intro
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14 * Style.textScale
        }
        Repeater {
            model: [
                { name: "localRescueInstallDirRow", label: "安装目录", value: help.installDirText },
                { name: "localRescueDataDirRow", label: "数据目录", value: help.dataDirText }
            ]
            ColumnLayout {
                required property var modelData
                Layout.fillWidth: true
                spacing: 2
                Label {
                    text: modelData.label
                    font.pixelSize: 13 * Style.textScale
                    font.weight: Font.DemiBold
                }
                TextEdit {
                    objectName: modelData.name
                    Layout.fillWidth: true
                    text: modelData.value
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.WrapAnywhere
                    color: AppColors.onSurfaceVariant
                    font.pixelSize: 13 * Style.textScale
                    font.family: "monospace"
                }
            }
        }
        Label {
            objectName: "localRescueResetNote"
            Layout.fillWidth: true
            visible: help.hasResetNote
            text: help.resetNote
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14 * Style.textScale
        }
        Label {
            objectName: "localRescueRestartTip"
            Layout.fillWidth: true
            text: help.restartTip
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14 * Style.textScale
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            visible: help.folderButtons
            Button {
                objectName: "localRescueOpenInstallDir"
                text: "打开安装目录"
                flat: true
                enabled: help.installDirKnown
                Accessible.name: text
                onClicked: help.openInstallDir()
            }
            Button {
                objectName: "localRescueOpenDataDir"
                text: "打开数据目录"
                flat: true
                enabled: help.dataDirKnown
                Accessible.name: text
                onClicked: help.openDataDir()
            }
            Button {
                objectName: "localRescueCopyDataDir"
                text: "复制数据目录路径"
                flat: true
                enabled: help.dataDirKnown
                Accessible.name: text
                onClicked: help.copyDataDir()
            }
        }
    }

    actions: [
        Button {
            objectName: "localRescueRedownload"
            visible: help.redownload
            text: "重新下载安装包"
            flat: true
            Accessible.name: text
            onClicked: help.startRedownload()
        },
        Button {
            objectName: "localRescueClose"
            text: "我知道了"
            highlighted: true
            Accessible.name: text
            onClicked: dialog.finish(true)
        }
    ]
}
