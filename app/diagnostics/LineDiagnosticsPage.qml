import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// The failover's support panel: what the manager does on this machine, its
// switch, the sleeping smart selection with its hidden experiments (five taps
// on the card's icon), every monitored group and the recent events. All of it
// comes from the page model.
TitledPageScaffold {
    id: page

    // Tests hand in a model over their own manager.
    property LineDiagnosticsPageModel model: LineDiagnosticsPageModel {}

    // Handed in by Sheets, which opens it.
    property string sheetKind: "page"
    property var sheet: null

    readonly property color attentionColor: "#EF6C00"

    objectName: "lineDiagnosticsPage"
    title: "故障转移 (诊断)"

    Component.onCompleted: model.open()
    Component.onDestruction: model.close()

    Connections {
        target: page.model
        function onHintRequested(text, ms) { Sheets.showSnackBar(text, page, ms) }
    }

    component Card: Rectangle {
        default property alias content: cardColumn.data
        property color tint: AppColors.surfaceVariant
        Layout.fillWidth: true
        implicitHeight: cardColumn.implicitHeight + 24
        radius: 12
        color: tint
        ColumnLayout {
            id: cardColumn
            anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
            spacing: 8
        }
    }

    component Body: Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        color: AppColors.onSurfaceVariant
    }

    component Heading: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font.weight: Font.DemiBold
        color: AppColors.onSurface
    }

    // A label with its value in a monospaced face and a tooltip.
    component FlagRow: RowLayout {
        id: flag
        property string label
        property string value
        property string tip
        Layout.fillWidth: true
        Label {
            Layout.fillWidth: true
            text: flag.label
            textFormat: Text.PlainText
            ToolTip.visible: tipArea.containsMouse && flag.tip.length > 0
            ToolTip.text: flag.tip
            MouseArea { id: tipArea; anchors.fill: parent; hoverEnabled: true }
        }
        Label {
            objectName: "value"
            text: flag.value
            textFormat: Text.PlainText
            font.family: "monospace"
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: scroller.width - 32
            spacing: 12

            Card {
                objectName: "lineDiagnosticsHelp"
                Heading { text: "故障转移是什么？" }
                Body { text: "当你正在使用的线路彻底用不了时（连续 3 次探测全部超时），客户端会自动帮你切到一条同类的备用线路，避免你卡死手动换线。当原线路恢复后会自动切回。" }
                Body { text: "正常使用过程中你不会感觉到任何切换，本页面只是给进阶用户/客服查看当前状态的诊断面板。绝大多数情况下你不需要进来。" }
            }

            Card {
                objectName: "lineDiagnosticsStatus"
                tint: page.model.statusTint === "normal" ? AppColors.primaryContainer
                    : page.model.statusTint === "attention" ? Qt.rgba(0.94, 0.42, 0, 0.14)
                    : AppColors.surfaceVariant
                Label {
                    objectName: "lineDiagnosticsHeadline"
                    text: page.model.statusHeadline
                    textFormat: Text.PlainText
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                }
                Body {
                    objectName: "lineDiagnosticsReason"
                    visible: text.length > 0
                    text: page.model.statusReasonLine
                }
                Body {
                    objectName: "lineDiagnosticsAdvice"
                    visible: text.length > 0
                    text: page.model.statusAdviceLine
                }
                Repeater {
                    model: page.model.statusRows
                    delegate: FlagRow {
                        required property var modelData
                        required property int index
                        objectName: "lineDiagnosticsFlag" + index
                        label: modelData.label
                        value: modelData.value
                        tip: modelData.tooltip
                    }
                }
            }

            Card {
                objectName: "lineDiagnosticsLocalSwitch"
                Heading { text: "本机开关" }
                Body { text: "关闭后，本机不会自动切换线路（你需要自己手动选）。重新开启后管理器恢复运行。其他设备不受影响。" }
                RowLayout {
                    Layout.fillWidth: true
                    Label { Layout.fillWidth: true; text: "启用故障转移" }
                    BusyIndicator {
                        objectName: "failoverToggleLoading"
                        visible: !page.model.failoverToggleLoaded
                        running: visible
                        implicitWidth: 24
                        implicitHeight: 24
                    }
                    Switch {
                        objectName: "failoverToggleSwitch"
                        visible: page.model.failoverToggleLoaded
                        checked: page.model.failoverToggle
                        onToggled: page.model.setFailoverToggle(checked)
                    }
                }
            }

            Card {
                id: smartCard
                objectName: "lineDiagnosticsSmartSelection"
                property bool expanded: true
                RowLayout {
                    Layout.fillWidth: true
                    ToolButton {
                        objectName: "smartSelectionUnlockIcon"
                        text: "\u2699"
                        font.pixelSize: 20
                        Accessible.name: "线路诊断"
                        onClicked: page.model.tapUnlockIcon()
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Heading { text: "线路诊断（客服支持）" }
                        Body { text: "用于客服支持，正常用户无需关注"; font.pixelSize: 12 }
                    }
                    ToolButton {
                        objectName: "smartSelectionExpand"
                        text: smartCard.expanded ? "▲" : "▼"
                        onClicked: smartCard.expanded = !smartCard.expanded
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    visible: smartCard.expanded
                    spacing: 8
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: note.implicitHeight + 16
                        radius: 8
                        color: AppColors.secondaryContainer
                        Label {
                            id: note
                            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 8 }
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            text: "本机自动智能选线已暂停。故障转移仍在自动工作，无需任何操作。本卡片用于客服远程协助。"
                        }
                    }
                    FlagRow {
                        objectName: "smartSelectionAllowed"
                        label: "服务端开关"
                        value: page.model.smartAllowedText
                        tip: "服务端 smart_selection_allowed 字段。未开放时本机即便复活也不会评估。"
                    }
                    FlagRow { objectName: "smartSelectionRun"; label: "运行状态"; value: page.model.smartRunText }
                    FlagRow { objectName: "smartSelectionLastEvaluation"; label: "上次评估"; value: "-" }
                    FlagRow { objectName: "smartSelectionLastSwitch"; label: "上次切换"; value: page.model.smartLastSwitchText }
                    FlagRow {
                        objectName: "smartSelectionLastDecision"
                        visible: page.model.smartLastDecision.length > 0
                        label: "最近决策"
                        value: page.model.smartLastDecision
                    }
                    RowLayout {
                        Label { text: "\u21bb"; font.pixelSize: 18; color: AppColors.primary }
                        Button {
                            objectName: "refreshServerStatusButton"
                            text: "刷新服务端状态"
                            enabled: !page.model.refreshing
                            onClicked: page.model.refreshServerStatus()
                        }
                        BusyIndicator {
                            objectName: "refreshServerStatusBusy"
                            visible: page.model.refreshing
                            running: visible
                            implicitWidth: 24
                            implicitHeight: 24
                        }
                    }
                    ColumnLayout {
                        objectName: "smartSelectionExperiments"
                        Layout.fillWidth: true
                        visible: page.model.experimentsUnlocked
                        spacing: 8
                        Heading { text: "实验：启用本机智能选线" }
                        Body { text: "【沉睡中】L3 评估循环已沉睡，开了也不会真的评估。此开关仅用于复活后保留偏好，当前修改后立即写入磁盘。关于沉睡见 docs/产品规划/L3沉睡档案.md。" }
                        RowLayout {
                            Layout.fillWidth: true
                            Label {
                                Layout.fillWidth: true
                                text: page.model.smartAllowed ? "启用" : "服务端未开放（不可修改）"
                            }
                            BusyIndicator {
                                visible: !page.model.smartEnabledLoaded
                                running: visible
                                implicitWidth: 24
                                implicitHeight: 24
                            }
                            Switch {
                                objectName: "smartSelectionSwitch"
                                visible: page.model.smartEnabledLoaded
                                enabled: page.model.smartAllowed
                                checked: page.model.smartEnabled
                                onToggled: page.model.setSmartEnabled(checked)
                            }
                        }
                        Heading { text: "客服诊断：查看全部分组监控状态" }
                        Body { text: "默认只监控可自动切换的线路分组 (合并模式)。翻转此开关让故障转移管理器同时显示所有 selector 组的当前选择, 仅供客服远程排查使用 (大多数 selector 组本身不能切, 仅做信息展示)。重启 App 后自动复位为合并模式。" }
                        RowLayout {
                            Layout.fillWidth: true
                            Label { Layout.fillWidth: true; text: "显示全部" }
                            Switch {
                                objectName: "showAllGroupsSwitch"
                                checked: page.model.showAll
                                onToggled: page.model.setShowAll(checked)
                            }
                        }
                    }
                }
            }

            FailoverStatusCard {
                objectName: "lineDiagnosticsGroups"
                Layout.fillWidth: true
                groups: page.model.groupRows
                summary: ColumnLayout {
                    spacing: 8
                    RowLayout {
                        Layout.fillWidth: true
                        Heading { text: "线路状态" }
                        Label {
                            objectName: "monitoringChip"
                            text: page.model.monitoringChip
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: page.model.showAll ? page.attentionColor : AppColors.onSurfaceVariant
                        }
                    }
                    Body {
                        objectName: "groupsExplanation"
                        text: page.model.showAll
                            ? "【客服诊断模式】当前展示了所有 selector 组的当前选择, 正常用户不应该处于此模式。如果你不是被客服指导开启的, 请回到上方\"线路诊断\"卡片关闭\"查看全部分组监控状态\"。"
                            : "默认监控所有可自动切换的线路分组, 任何一条挂了都会自动切到同组备用 (业务流量自动跟随)。"
                        color: page.model.showAll ? page.attentionColor : AppColors.onSurfaceVariant
                    }
                    Body { text: "状态说明：正常=原线路可用；验证中=正在确认是否真死；已切换=当前正在走备用线路。" }
                    Body {
                        objectName: "groupsEmpty"
                        visible: page.model.groupRows.length === 0
                        text: "当前没有任何切换记录。正常状态下这里可能为空；如果最近事件里出现 selectedmap_focused 或 probe_result，表示线路已在监控中。"
                    }
                }
            }

            Card {
                objectName: "lineDiagnosticsEvents"
                Heading { text: "最近事件" }
                Body { text: "在内存里保留最近 100 条事件，仅本机可见，App 重启后清空。反馈给客服时可以直接截图本卡片帮助定位。看到 selectedmap_focused 表示监控集合已切换为\"能自动切换的线路分组\"；看到 failover 表示已自动切到备用线路。" }
                ThrottledValueView {
                    id: eventsView
                    objectName: "eventsView"
                    Layout.fillWidth: true
                    implicitHeight: eventsColumn.implicitHeight
                    value: page.model.eventLines
                    ColumnLayout {
                        id: eventsColumn
                        width: eventsView.width
                        spacing: 2
                        Body {
                            objectName: "eventsEmpty"
                            visible: !eventsView.shown || eventsView.shown.length === 0
                            text: "暂无事件。"
                        }
                        Repeater {
                            model: eventsView.shown ? eventsView.shown : []
                            delegate: Label {
                                required property string modelData
                                required property int index
                                objectName: "eventLine" + index
                                Layout.fillWidth: true
                                text: modelData
                                textFormat: Text.PlainText
                                wrapMode: Text.WrapAnywhere
                                font.family: "monospace"
                                font.pixelSize: 11
                            }
                        }
                    }
                }
            }
        }
    }
}
