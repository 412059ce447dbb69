import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The update dialog over its view model: the offer, the download's progress,
// the install and the manual route. Every button is the model's; a tap on the
// barrier closes it only when the update may be put off, and escape only
// where the model allows going back.
CommonDialogFrame {
    id: dialog
    objectName: "updateDialog"

    property var model: null

    maxBoxWidth: 440
    maxBoxHeight: 560
    closePolicy: (model && model.dismissible ? Popup.CloseOnPressOutside : Popup.NoAutoClose)
                 | (model && model.backAllowed ? Popup.CloseOnEscape : Popup.NoAutoClose)

    Connections {
        target: dialog.model
        function onFinished(result) { dialog.finish(result.length > 0 ? result : undefined) }
    }
    onAnswered: if (model) model.markClosed()

    header: RowLayout {
        spacing: 8
        Item { implicitWidth: 16 }
        Label {
            Layout.topMargin: 24
            text: "system_update"
            font.family: "Material Icons"
            font.pixelSize: 24
            color: AppColors.primary
        }
        Label {
            objectName: "updateDialogTitle"
            Layout.topMargin: 24
            Layout.fillWidth: true
            text: dialog.model ? dialog.model.title : ""
            textFormat: Text.PlainText
            elide: Label.ElideRight
            font.pixelSize: 20
        }
    }

    ColumnLayout {
        width: parent ? parent.width : 392
        spacing: 10
        readonly property string phase: dialog.model ? dialog.model.phase : "info"

        Label {
            objectName: "updateDialogCacheNotice"
            Layout.fillWidth: true
            visible: dialog.model && dialog.model.fromCache
            text: "已使用本地缓存的更新信息打开此对话框,可能不是最新版本。建议稍后从「设置 → 关于 → 检查更新」再试一次。"
            wrapMode: Text.Wrap
            color: AppColors.onSurfaceVariant
            font.pixelSize: 13 * Style.textScale
        }
        Label {
            objectName: "updateDialogStaleWarning"
            Layout.fillWidth: true
            visible: dialog.model && dialog.model.stale
            text: "已发现更新的版本,当前提示已过期。请点「重新检查更新」获取最新版本。"
            wrapMode: Text.Wrap
            color: AppColors.error
            font.pixelSize: 13 * Style.textScale
        }
        Label {
            objectName: "updateDialogChangelog"
            Layout.fillWidth: true
            visible: dialog.model && dialog.model.changelogLines.length > 0
            text: dialog.model ? "更新内容：\n" + dialog.model.changelogLines.join("\n") : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14 * Style.textScale
        }
        Label {
            objectName: "updateDialogFileSize"
            Layout.fillWidth: true
            visible: dialog.model && dialog.model.fileSizeText.length > 0
            text: dialog.model ? "文件大小：" + dialog.model.fileSizeText : ""
            font.pixelSize: 14 * Style.textScale
        }
        Rectangle {
            objectName: "updateDialogInAppPanel"
            Layout.fillWidth: true
            visible: dialog.model && dialog.model.showsInAppPanel
            implicitHeight: inAppColumn.implicitHeight + 20
            radius: 12
            color: AppColors.surfaceVariant
            ColumnLayout {
                id: inAppColumn
                anchors.fill: parent
                anchors.margins: 10
                spacing: 4
                Label { text: "应用内升级（macOS）"; font.weight: Font.DemiBold; font.pixelSize: 14 * Style.textScale }
                Label {
                    Layout.fillWidth: true
                    text: "点「立即更新」会下载新版 .dmg；下载完成后输入一次系统密码（或 Touch ID），即可自动替换并重启为新版本。"
                    wrapMode: Text.Wrap
                    font.pixelSize: 13 * Style.textScale
                }
            }
        }
        ColumnLayout {
            objectName: "updateDialogProgressBlock"
            Layout.fillWidth: true
            visible: parent.phase === "downloading" || parent.phase === "paused"
            spacing: 6
            Label {
                objectName: "updateDialogProgressLabel"
                text: parent.parent.phase === "paused" ? "⏸ 已暂停 — 点击\"继续下载\"恢复" : "正在下载更新..."
                font.pixelSize: 14 * Style.textScale
            }
            ProgressBar {
                objectName: "updateDialogProgressBar"
                Layout.fillWidth: true
                from: 0; to: 1
                value: dialog.model ? dialog.model.progress : 0
                opacity: parent.parent.phase === "paused" ? 0.5 : 1
            }
            Label {
                objectName: "updateDialogPercent"
                text: dialog.model ? dialog.model.percentText : ""
                font.pixelSize: 13 * Style.textScale
            }
        }
        Label {
            objectName: "updateDialogReadyText"
            Layout.fillWidth: true
            visible: parent.phase === "ready" && dialog.model && !dialog.model.stale
            text: "下载完成，准备安装\n点「立即安装」后,macOS 会要求验证(指纹或开机密码)以完成升级并重启 —— 这是安装应用的正常步骤。"
            wrapMode: Text.Wrap
            font.pixelSize: 14 * Style.textScale
        }
        RowLayout {
            objectName: "updateDialogInstalling"
            Layout.fillWidth: true
            visible: parent.phase === "installing"
            BusyIndicator { implicitWidth: 24; implicitHeight: 24; running: visible }
            Label {
                Layout.fillWidth: true
                text: "请按指纹或输入密码完成授权\n授权后约 5 秒，新版本将自动启动"
                wrapMode: Text.Wrap
                font.pixelSize: 14 * Style.textScale
            }
        }
        Label {
            objectName: "updateDialogError"
            Layout.fillWidth: true
            visible: text.length > 0
            text: dialog.model ? dialog.model.errorLine : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.error
            font.pixelSize: 13 * Style.textScale
        }
        ColumnLayout {
            Layout.fillWidth: true
            visible: dialog.model && dialog.model.downloadAddress.length > 0
            Label { text: "下载地址(可长按复制):"; font.pixelSize: 13 * Style.textScale }
            TextEdit {
                objectName: "updateDialogAddress"
                Layout.fillWidth: true
                text: dialog.model ? dialog.model.downloadAddress : ""
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                color: AppColors.onSurfaceVariant
                font.pixelSize: 12 * Style.textScale
                Layout.maximumHeight: font.pixelSize * 3
                clip: true
            }
        }
        Rectangle {
            objectName: "updateDialogManualSteps"
            Layout.fillWidth: true
            visible: dialog.model && dialog.model.showsManualSteps
            implicitHeight: stepsColumn.implicitHeight + 20
            radius: 12
            color: AppColors.surfaceVariant
            ColumnLayout {
                id: stepsColumn
                anchors.fill: parent
                anchors.margins: 10
                spacing: 4
                Label { text: "手动安装步骤（macOS 兜底）"; font.weight: Font.DemiBold; font.pixelSize: 14 * Style.textScale }
                Label {
                    Layout.fillWidth: true
                    text: "应用内升级未完成时可走手动流程。点「手动下载」用浏览器获取新版 .dmg，按下面 4 步完成："
                    wrapMode: Text.Wrap
                    font.pixelSize: 13 * Style.textScale
                }
                Repeater {
                    model: [
                        ["①", "在 DMG 中把图标拖到右侧「应用程序」文件夹"],
                        ["②", "在「启动台」或「应用程序」中双击新版本启动"],
                        ["③", "若提示「无法打开，因为来自身份不明的开发者」：\n· macOS 15 / 26：系统设置 → 隐私与安全性 → 滑到底部，点「仍要打开」，输入密码确认\n· macOS 14 及以下：访达 → 应用程序，右键应用 →「打开」→ 弹窗再点「打开」"],
                        ["④", "首次启动会请求 网络扩展 / TUN / 本地网络 / 辅助功能 等系统权限，按提示输入开机密码（或 Touch ID 指纹）后点「允许」"]
                    ]
                    RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        Label { Layout.alignment: Qt.AlignTop; text: modelData[0]; font.pixelSize: 13 * Style.textScale }
                        Label {
                            Layout.fillWidth: true
                            text: modelData[1]
                            wrapMode: Text.Wrap
                            font.pixelSize: 13 * Style.textScale
                        }
                    }
                }
            }
        }
    }

    actions: [
        Repeater {
            model: dialog.model ? dialog.model.buttons : []
            Button {
                required property var modelData
                objectName: "updateDialogButton_" + modelData.id
                text: modelData.text
                flat: !modelData.filled
                highlighted: modelData.filled
                enabled: modelData.enabled
                Accessible.name: text
                onClicked: dialog.model.press(modelData.id)
            }
        }
    ]
}
