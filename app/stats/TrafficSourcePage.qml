import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// What this device sent through the proxy: figures, the bar chart, the day
// section and the leading processes, all from the page model's view.
TitledPageScaffold {
    id: page

    // Tests hand in a model over their own recorder.
    property TrafficSourcePageModel model: TrafficSourcePageModel {}
    readonly property var view: model.view
    readonly property bool hasView: view.bars !== undefined

    // Handed in by Sheets, which opens it.
    property string sheetKind: "page"
    property var sheet: null

    objectName: "trafficSourcePage"
    title: "流量来源诊断"

    Component.onCompleted: model.open()
    Component.onDestruction: model.close()

    component Chip: Rectangle {
        property alias text: chipLabel.text
        property bool highlighted: false
        implicitWidth: chipLabel.implicitWidth + 12
        implicitHeight: chipLabel.implicitHeight + 4
        radius: 8
        color: highlighted ? AppColors.primaryContainer : AppColors.surfaceVariant
        Label {
            id: chipLabel
            anchors.centerIn: parent
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: parent.highlighted ? AppColors.onPrimaryContainer : AppColors.onSurfaceVariant
        }
    }

    component Card: Rectangle {
        default property alias content: cardColumn.data
        Layout.fillWidth: true
        implicitHeight: cardColumn.implicitHeight + 24
        radius: 12
        color: AppColors.surfaceVariant
        ColumnLayout {
            id: cardColumn
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8
        }
    }

    component SummaryTile: Card {
        id: tile
        property string caption
        property string subCaption
        property string total
        property string line
        property color swatch
        Layout.preferredWidth: 1
        RowLayout {
            spacing: 6
            Rectangle { width: 10; height: 10; radius: 2; color: tile.swatch }
            Label { text: caption; textFormat: Text.PlainText; color: AppColors.onSurface }
            Label { text: subCaption; textFormat: Text.PlainText; font.pixelSize: 11; color: AppColors.onSurfaceVariant }
        }
        Label { text: total; textFormat: Text.PlainText; font.bold: true; font.pixelSize: 18; color: AppColors.onSurface }
        Label { text: line; textFormat: Text.PlainText; font.pixelSize: 11; color: AppColors.onSurfaceVariant }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 16; y: 12
            width: scroller.width - 32
            spacing: 12

            // 1. Header.
            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "trafficHeader"
                    Layout.fillWidth: true
                    text: page.model.headerText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppColors.onSurfaceVariant
                }
                Switch {
                    id: recordingSwitch
                    objectName: "trafficRecordingSwitch"
                    checked: page.model.recordingSwitch
                    enabled: !page.model.busy
                    onToggled: {
                        const wanted = checked
                        // The model owns the value; it answers through recordingSwitch.
                        checked = Qt.binding(() => page.model.recordingSwitch)
                        page.model.toggleRecording(wanted)
                    }
                }
            }
            Label {
                objectName: "trafficOtherInstance"
                visible: page.model.otherInstanceWarning
                Layout.fillWidth: true
                text: "本次运行检测到可能有另一个实例，已暂停记录以保护数据；重启应用后自动恢复。"
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppColors.error
            }
            Row {
                spacing: 4
                Repeater {
                    model: ["今天", "7 天", "90 天"]
                    AbstractButton {
                        id: segment
                        required property string modelData
                        required property int index
                        readonly property bool selected: page.model.range === index
                        objectName: "trafficRange_" + index
                        implicitWidth: 72
                        implicitHeight: 34
                        text: modelData
                        Accessible.name: text
                        onClicked: page.model.range = index
                        background: Rectangle {
                            radius: 8
                            color: segment.selected ? AppColors.primaryContainer : "transparent"
                            border.color: AppColors.outlineVariant
                        }
                        contentItem: Label {
                            text: segment.text
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            color: segment.selected ? AppColors.onPrimaryContainer : AppColors.onSurface
                        }
                    }
                }
            }

            // 2. Status card.
            Card {
                visible: page.model.showStatusCard
                Label {
                    objectName: "trafficStatus"
                    Layout.fillWidth: true
                    text: page.model.statusText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppColors.onSurfaceVariant
                }
            }

            // 3. Summary.
            ColumnLayout {
                visible: !page.model.showStatusCard
                Layout.fillWidth: true
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    SummaryTile {
                        objectName: "trafficProxyTile"
                        caption: "经代理"; subCaption: "本机抽样"; swatch: AppColors.primary
                        total: page.hasView ? page.view.proxyTotal : ""
                        line: page.hasView ? page.view.proxyLine : ""
                    }
                    SummaryTile {
                        objectName: "trafficDirectTile"
                        caption: "直连"; subCaption: "不消耗套餐"; swatch: AppColors.outline
                        total: page.hasView ? page.view.directTotal : ""
                        line: page.hasView ? page.view.directLine : ""
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: "抽样观察值，通常低于套餐实际用量，不能用于流量对账。"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: AppColors.onSurfaceVariant
                }
            }

            // 4. Chart card.
            Card {
                visible: !page.model.showStatusCard
                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        objectName: "trafficChartTitle"
                        Layout.fillWidth: true
                        text: page.hasView ? page.view.chartTitle : ""
                        textFormat: Text.PlainText
                        font.bold: true
                        color: AppColors.onSurface
                    }
                    Button {
                        objectName: "trafficBackToOverview"
                        visible: page.model.selectedDayKey !== ""
                        flat: true
                        text: "返回总览"
                        onClicked: page.model.backToOverview()
                    }
                    Label {
                        visible: page.model.selectedDayKey === "" && page.model.range !== 0
                        text: "点击某一天查看时段分布"
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        color: AppColors.onSurfaceVariant
                    }
                }
                // Uploads above downloads; a day without records is a flat
                // strip, not an empty cell.
                StackedBarChart {
                    objectName: "trafficChart"
                    Layout.fillWidth: true
                    bars: page.hasView ? page.view.bars : []
                    selectedIndex: page.hasView ? page.view.selectedBarIndex : -1
                    tapAction: page.model.range !== 0 ? (index => page.model.tapBar(index)) : null
                }
                Label {
                    visible: page.hasView && page.view.anyUnrecorded
                    Layout.fillWidth: true
                    text: "浅灰点 = 未记录（设备关机、未连接或记录关闭期间），不代表没有流量。"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: AppColors.onSurfaceVariant
                }
                ColumnLayout {
                    id: daySection
                    objectName: "trafficDaySection"
                    visible: page.hasView && page.view.hasDayDetail
                    Layout.fillWidth: true
                    readonly property var day: visible ? page.view.day : ({})
                    MenuSeparator { Layout.fillWidth: true }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 6
                        Label {
                            text: daySection.day.title || ""
                            textFormat: Text.PlainText
                            font.bold: true
                            color: AppColors.onSurface
                        }
                        Chip { visible: !!daySection.day.summarized; text: "按天汇总" }
                        Chip { visible: !!daySection.day.coveredChip; text: daySection.day.coveredChip || "" }
                        Chip {
                            visible: !!daySection.day.peakLabel
                            highlighted: true
                            text: daySection.day.peakLabel || ""
                        }
                    }
                    StackedBarChart {
                        objectName: "trafficDayChart"
                        Layout.fillWidth: true
                        compact: true
                        bars: daySection.day.bars || []
                    }
                    Repeater {
                        model: daySection.day.curves || []
                        ColumnLayout {
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 2
                            Label { text: modelData.name; textFormat: Text.PlainText; font.pixelSize: 11; color: AppColors.onSurfaceVariant }
                            StackedBarChart { Layout.fillWidth: true; mini: true; bars: modelData.bars }
                        }
                    }
                }
            }

            // 5. Process card.
            Card {
                visible: !page.model.showStatusCard
                Label { text: "主要代理流量来源"; textFormat: Text.PlainText; font.bold: true; color: AppColors.onSurface }
                Label { text: "按经代理流量排序"; textFormat: Text.PlainText; font.pixelSize: 11; color: AppColors.outline }
                Label {
                    visible: page.hasView && page.view.hasUnknownProcess
                    Layout.fillWidth: true
                    text: "未能识别进程名（进程查找已关闭或系统未能识别）。可在覆写设置中开启「查找进程」。"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: AppColors.onSurfaceVariant
                }
                Label {
                    visible: page.hasView && page.view.rows.length === 0
                    text: "本时段没有捕获到持续的代理流量来源。"
                    textFormat: Text.PlainText
                    color: AppColors.onSurfaceVariant
                }
                Repeater {
                    model: page.hasView ? page.view.rows : []
                    ColumnLayout {
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        spacing: 4
                        MenuSeparator { visible: index > 0; Layout.fillWidth: true }
                        RowLayout {
                            Layout.fillWidth: true
                            Rectangle {
                                width: 26; height: 26; radius: 6
                                color: modelData.rank === 1 ? AppColors.primaryContainer : AppColors.surface
                                Label { anchors.centerIn: parent; text: modelData.rank; color: AppColors.onSurface }
                            }
                            Label {
                                objectName: "trafficRowName_" + index
                                Layout.fillWidth: true
                                text: modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: AppColors.onSurface
                            }
                            Label { text: modelData.total; textFormat: Text.PlainText; font.bold: true; color: AppColors.onSurface }
                        }
                        Label { text: modelData.line; textFormat: Text.PlainText; font.pixelSize: 11; color: AppColors.onSurfaceVariant }
                        Label {
                            visible: modelData.hasTarget
                            Layout.fillWidth: true
                            text: "主要访问 " + modelData.host
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 11
                            color: AppColors.onSurfaceVariant
                        }
                        Row {
                            visible: modelData.hasTarget
                            spacing: 6
                            Chip { visible: modelData.rule !== ""; text: "规则 " + modelData.rule }
                            Chip { visible: modelData.outbound !== ""; highlighted: true; text: "线路 " + modelData.outbound }
                        }
                        Label {
                            visible: modelData.directNote !== ""
                            text: modelData.directNote
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: AppColors.onSurfaceVariant
                        }
                    }
                }
            }

            // 6. Gap card.
            Rectangle {
                objectName: "trafficGaps"
                visible: !page.model.showStatusCard && page.hasView && page.view.gapsText !== ""
                Layout.fillWidth: true
                implicitHeight: gapRow.implicitHeight + 20
                radius: 12
                color: AppColors.secondaryContainer
                RowLayout {
                    id: gapRow
                    anchors.fill: parent
                    anchors.margins: 10
                    Label {
                        text: "info"
                        font.family: "Material Icons"
                        color: AppColors.onSecondaryContainer
                    }
                    Label {
                        Layout.fillWidth: true
                        text: page.hasView ? page.view.gapsText : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: AppColors.onSecondaryContainer
                    }
                }
            }

            // 7. About card.
            Card {
                Label {
                    Layout.fillWidth: true
                    text: "本页显示当前设备低频抽样观察到的持续流量来源——只统计经本机转发的流量，不是账户总用量（账号下其它设备的流量本机看不到）。其它设备经本机转发的流量会单独列为「局域网设备」或「其他设备」。仅在本机加密保存，最多保留 90 天；从本设备首次开始记录之日起保存，无法回溯启用前的流量。短时连接、关闭前最后一分钟、协议开销和线路倍率可能造成与套餐扣量不同；没有记录不代表没有发生短时流量。48 小时前的数据按天汇总。记录经本应用转发的连接；未连接期间不采集。"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: AppColors.onSurfaceVariant
                }
            }

            // 8. Actions.
            RowLayout {
                Layout.alignment: Qt.AlignRight
                Button {
                    objectName: "trafficClear"
                    flat: true
                    enabled: !page.model.busy
                    text: "清空记录"
                    onClicked: page.model.clearRecords()
                }
                Button {
                    id: exportButton
                    objectName: "trafficExport"
                    background: Rectangle {
                        implicitWidth: 96
                        implicitHeight: 36
                        radius: 18
                        color: exportButton.enabled ? AppColors.primary : AppColors.outlineVariant
                    }
                    contentItem: Label {
                        text: exportButton.text
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: AppColors.onPrimary
                    }
                    enabled: !page.model.busy
                    text: "导出报告"
                    onClicked: page.model.exportReport()
                }
            }
            // 9. Message.
            Label {
                objectName: "trafficMessage"
                visible: page.model.message !== ""
                Layout.alignment: Qt.AlignRight
                text: page.model.message
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: AppColors.onSurfaceVariant
            }
        }
    }
}
