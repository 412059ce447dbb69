import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// What to do when another program holds our port or the system proxy: two
// forms, one for a port taken by nobody we can name, one that names the rival
// programs and lists the switches to turn off in them. `apps` are the names
// known to the opener; `model` is a PortConflictGuideModel (made here when
// none is given). Names come from the machine's process list and are drawn
// as plain text.
TitledPage {
    id: page

    property var apps: []
    property var model: null
    readonly property bool ready: model !== null
    readonly property bool hasCulprit: ready && model.hasCulprit
    readonly property bool busy: ready && model.busy

    objectName: "portConflictGuidePage"
    title: ready ? model.title : ""

    Component {
        id: ownModel
        PortConflictGuideModel {}
    }

    function close() {
        const view = page.StackView.view
        if (view && view.currentItem === page)
            view.pop()
    }

    Component.onCompleted: {
        if (model === null)
            model = ownModel.createObject(page, { apps: page.apps })
        model.start()
    }

    Connections {
        target: page.model
        function onCloseRequested() { page.close() }
    }

    ScrollArea {
        id: scroll
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 32

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: Math.min(scroll.width - 32, 640)
            spacing: 12

            // Without a culprit: a port taken by something we cannot name.
            ConflictHelpSection {
                objectName: "guideWhySection"
                visible: page.ready && !page.hasCulprit
                Layout.fillWidth: true
                title: "为什么会出现这个提示？"

                Label {
                    Layout.fillWidth: true
                    text: "Brindlewave 需要使用的网络端口已被占用。常见原因是电脑上运行了其它代理 / 加速软件，也可能是后台残留的网络进程。"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13 * Style.textScale
                    color: AppColors.onSurfaceVariant
                }
            }
            ConflictHelpSection {
                objectName: "guideHandleSection"
                visible: page.ready && !page.hasCulprit
                Layout.fillWidth: true
                title: "这样处理"

                Repeater {
                    model: [
                        "① 如果你开着其它代理 / 加速器软件：完全退出它，并关掉它的开机自启，再重新打开 Brindlewave。",
                        "② 如果没有找到对应软件：重启一次电脑，然后只打开 Brindlewave —— 这能清理掉后台残留的网络进程。",
                        "如果重启后仍然提示：多半是某个软件在开机时自动启动了。请检查 Windows「启动应用」或 macOS「登录项」，移除多余的代理软件，不必反复重启。",
                        "说明：本提示只能说明本轮系统代理的接管状态，不能判断某个具体网站的解析、规则或服务状态。如果其它网站都正常、只有某一个网站打不开，多半不是这里的问题 —— 请直接上传日志并联系客服排查该网站。",
                        "以上都试过仍然不行：请在应用内「上传日志」并联系客服，我们协助你排查。"
                    ]

                    Label {
                        required property var modelData
                        Layout.fillWidth: true
                        text: modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 13 * Style.textScale
                        color: AppColors.onSurfaceVariant
                    }
                }
            }

            // With a culprit: name it and list the switches to turn off.
            ConflictHelpSection {
                objectName: "guideRivalWhySection"
                visible: page.hasCulprit
                Layout.fillWidth: true
                title: "为什么会出现这个提示？"

                Label {
                    objectName: "guideRivalWhy"
                    Layout.fillWidth: true
                    text: page.ready ? page.model.rivalWhy : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13 * Style.textScale
                    color: AppColors.onSurfaceVariant
                }
                ConflictingSoftwareList {
                    objectName: "guideRivalList"
                    Layout.fillWidth: true
                    names: page.ready ? page.model.names : []
                }
            }
            ConflictHelpSection {
                objectName: "guideStepsSection"
                visible: page.hasCulprit
                Layout.fillWidth: true
                title: "按以下步骤处理（推荐）"

                Label {
                    Layout.fillWidth: true
                    text: "打开对方软件，依次关闭三个开关："
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13 * Style.textScale
                    color: AppColors.onSurfaceVariant
                }
                Repeater {
                    model: page.ready ? page.model.steps : []

                    ProxySwitchStepRow {
                        required property var modelData
                        Layout.fillWidth: true
                        number: modelData.number
                        title: modelData.title
                        englishName: modelData.englishName
                        note: modelData.note
                        mustClose: modelData.mustClose
                    }
                }
                Label {
                    objectName: "guideAfterSteps"
                    Layout.fillWidth: true
                    text: page.ready && page.model.recheckOffered
                          ? "不同软件的菜单位置不一样，但这三个开关一般都在\"设置 → 通用\"或\"系统设置\"里。关掉之后，回到对方主界面退出它（菜单栏 / 任务栏图标 → 退出 / Exit / Quit），然后回到Brindlewave点下面的按钮。"
                          : "不同软件的菜单位置不一样，但这三个开关一般都在\"设置 → 通用\"或\"系统设置\"里。关掉后退出对方软件（菜单栏 / 任务栏图标 → 退出 / Exit / Quit），然后【完全退出并重新打开 Brindlewave】（从 Brindlewave 的菜单栏 / 任务栏图标里选「退出」，再重新打开），端口才会重新交回 Brindlewave。"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13 * Style.textScale
                    color: AppColors.onSurfaceVariant
                }
            }

            FilledActionButton {
                objectName: "guideGotIt"
                visible: page.ready && !page.model.recheckOffered
                Layout.fillWidth: true
                text: "知道了"
                onClicked: page.close()
            }
            FilledActionButton {
                id: recheckButton
                objectName: "guideRecheck"
                visible: page.ready && page.model.recheckOffered
                enabled: !page.busy
                Layout.fillWidth: true
                text: page.busy ? "正在重新检测…" : "我已按上面操作处理完了"
                onClicked: page.model.recheckNow()

                contentItem: Item {
                    implicitHeight: recheckRow.implicitHeight

                    Row {
                        id: recheckRow
                        anchors.centerIn: parent
                        spacing: 8

                        BusyIndicator {
                            objectName: "guideRecheckBusy"
                            visible: page.busy
                            running: visible
                            width: 20
                            height: 20
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            visible: !page.busy
                            text: "✓"
                            color: AppColors.onPrimary
                            font.pixelSize: 15
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Label {
                            text: recheckButton.text
                            color: AppColors.onPrimary
                            font.pixelSize: 14 * Style.textScale
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }
            }
        }
    }
}
