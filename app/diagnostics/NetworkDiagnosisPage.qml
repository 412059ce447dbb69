import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// "网络诊断": runs the diagnosis as soon as it opens, then the summary, the
// two fixes the machine may need, the quick line check, the problems with
// their advice, what passed and what could not be checked, and the ways to
// support. Every decision is the model's; the page only draws it.
TitledPageScaffold {
    id: page
    objectName: "networkDiagnosisPage"
    title: "网络诊断"

    // Tests hand in a model over their own ports.
    property NetworkDiagnosisPageModel model: NetworkDiagnosisPageModel {}
    readonly property NetworkDiagnosisPageView view: NetworkDiagnosisPageView { model: page.model }

    // Handed in by Sheets when it opens the page.
    property string sheetKind: "page"
    property var sheet: null

    readonly property string bodyView: !model ? "idle" : model.running ? "running" : model.hasReport ? "results" : "idle"

    Component.onCompleted: if (model) model.startDiagnosis()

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

    component Icon: Label {
        font.family: "Material Icons"
        font.pixelSize: 20
        textFormat: Text.PlainText
    }

    component Body: Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        color: AppColors.onSurfaceVariant
    }

    // A closed card that opens on a tap of its head: the passed and the
    // incomplete items.
    component FoldCard: Card {
        id: fold
        property string prefix
        property string heading
        property string subheading
        property string glyph
        property color glyphColor: AppColors.primary
        property var rows: []
        property string rowGlyph: "check"
        property color rowColor: AppColors.primary
        property bool expanded: false

        ItemDelegate {
            objectName: fold.prefix + "Header"
            Layout.fillWidth: true
            padding: 0
            onClicked: fold.expanded = !fold.expanded
            contentItem: RowLayout {
                spacing: 8
                Icon { text: fold.glyph; color: fold.glyphColor }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: fold.prefix + "Title"
                        Layout.fillWidth: true
                        text: fold.heading
                        font.weight: Font.DemiBold
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                    }
                    Body {
                        objectName: fold.prefix + "Subtitle"
                        visible: fold.subheading.length > 0
                        text: fold.subheading
                        font.pixelSize: 12
                    }
                }
                Icon { text: fold.expanded ? "expand_less" : "expand_more"; color: AppColors.onSurfaceVariant }
            }
        }
        Repeater {
            model: fold.expanded ? fold.rows : []
            delegate: RowLayout {
                required property string modelData
                required property int index
                objectName: fold.prefix + "Row" + index
                Layout.fillWidth: true
                spacing: 6
                Icon { text: fold.rowGlyph; font.pixelSize: 14; color: fold.rowColor }
                Body { text: modelData; font.pixelSize: 12 }
            }
        }
    }

    // Running: the spinner and its two lines.
    ColumnLayout {
        objectName: "diagnosisRunningView"
        visible: page.bodyView === "running"
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 12
        BusyIndicator {
            objectName: "diagnosisRunningSpinner"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 56
            Layout.preferredHeight: 56
            running: parent.visible
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "正在检测网络环境…"
            font.pixelSize: 16
            textFormat: Text.PlainText
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "这可能需要几秒钟"
            color: AppColors.onSurfaceVariant
            textFormat: Text.PlainText
        }
    }

    // Idle: no report (none yet, or the run failed).
    ColumnLayout {
        objectName: "diagnosisIdleView"
        visible: page.bodyView === "idle"
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 16
        Icon {
            Layout.alignment: Qt.AlignHCenter
            text: "network_check"
            font.pixelSize: 56
            color: AppColors.primary
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "点击下方按钮开始检测"
            color: AppColors.onSurfaceVariant
            textFormat: Text.PlainText
        }
        FilledActionButton {
            objectName: "diagnosisStartButton"
            Layout.alignment: Qt.AlignHCenter
            text: "开始检测"
            onClicked: page.model.startDiagnosis()
        }
    }

    ScrollView {
        id: scroll
        objectName: "diagnosisResults"
        visible: page.bodyView === "results"
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: scroll.availableWidth - 32
            x: 16
            spacing: 12

            Item { Layout.preferredHeight: 4 }

            Card {
                id: summary
                objectName: "diagnosisSummaryCard"
                readonly property string summaryState: page.model ? page.model.summaryState : ""
                readonly property color tone: summaryState === "problems" ? AppColors.error
                                              : summaryState === "skippedOnly" ? AppColors.onSurfaceVariant : AppColors.primary
                tint: Qt.rgba(tone.r, tone.g, tone.b, 0.10)
                RowLayout {
                    spacing: 12
                    Icon {
                        objectName: "diagnosisSummaryIcon"
                        text: summary.summaryState === "problems" ? "error" : summary.summaryState === "skippedOnly" ? "info" : "check_circle"
                        font.pixelSize: 32
                        color: summary.tone
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            objectName: "diagnosisSummaryHeadline"
                            Layout.fillWidth: true
                            text: page.model ? page.model.summaryHeadline : ""
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            color: summary.tone
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                        }
                        Body {
                            objectName: "diagnosisSummaryDetail"
                            text: page.model ? page.model.summaryDetail : ""
                        }
                    }
                }
            }

            SystemDnsCard {
                Layout.fillWidth: true
            }

            ReapplySystemProxyCard {
                Layout.fillWidth: true
                card: page.view.reapplyCard
            }

            Card {
                id: lineCard
                objectName: "diagnosisLineCard"
                readonly property string verdict: page.view.lineVerdict
                readonly property bool checking: page.model && page.model.lineCheckRunning
                RowLayout {
                    spacing: 8
                    BusyIndicator {
                        objectName: "diagnosisLineSpinner"
                        visible: lineCard.checking
                        running: visible
                        Layout.preferredWidth: 20
                        Layout.preferredHeight: 20
                    }
                    Icon {
                        objectName: "diagnosisLineIcon"
                        visible: !lineCard.checking
                        text: lineCard.verdict === "suggestSwitch" ? "swap_horiz"
                              : lineCard.verdict === "networkUnstable" ? "network_check"
                              : lineCard.verdict === "localConflict" || lineCard.verdict === "unavailable" ? "warning"
                              : lineCard.verdict === "normal" ? "check_circle" : "speed"
                        color: lineCard.verdict === "localConflict" || lineCard.verdict === "networkUnstable" ? AppColors.tertiary
                               : lineCard.verdict === "unavailable" ? AppColors.onSurfaceVariant : AppColors.primary
                    }
                    Label {
                        objectName: "diagnosisLineTitle"
                        Layout.fillWidth: true
                        text: page.model ? page.model.lineTitle : ""
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                }
                Body {
                    objectName: "diagnosisLineMessage"
                    text: page.model ? page.model.lineMessage : ""
                }
                Label {
                    objectName: "diagnosisLineLatency"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: page.model ? page.model.lineLatency : ""
                    color: AppColors.primary
                    textFormat: Text.PlainText
                }
                Body {
                    objectName: "diagnosisLineNote"
                    text: page.model ? page.model.lineNote : ""
                    font.pixelSize: 12
                }
                RowLayout {
                    spacing: 8
                    Button {
                        objectName: "diagnosisLineCheckButton"
                        flat: true
                        text: lineCard.checking ? "停止检测" : "快速检测一下"
                        onClicked: lineCard.checking ? page.model.stopLineCheck() : page.model.startLineHealthCheck()
                    }
                    FilledActionButton {
                        objectName: "diagnosisLineSwitchButton"
                        visible: page.model && page.model.canSwitchLine
                        text: "切换到建议线路"
                        onClicked: page.model.switchToSuggestedLine()
                    }
                }
            }

            Label {
                objectName: "diagnosisProblemsHeading"
                visible: page.view.problemItems.length > 0
                Layout.topMargin: 4
                text: "发现以下问题"
                font.weight: Font.DemiBold
                textFormat: Text.PlainText
            }
            Repeater {
                model: page.view.problemItems
                delegate: DiagnosticFindingCard {
                    required property QtObject modelData
                    required property int index
                    objectName: "diagnosisProblem" + index
                    Layout.fillWidth: true
                    finding: modelData
                }
            }

            FoldCard {
                objectName: "diagnosisPassedCard"
                prefix: "diagnosisPassed"
                visible: rows.length > 0
                rows: page.view.passedRows
                heading: rows.length + " 项检测正常"
                glyph: "check_circle"
            }

            FoldCard {
                objectName: "diagnosisIncompleteCard"
                prefix: "diagnosisIncomplete"
                visible: rows.length > 0
                rows: page.view.incompleteRows
                heading: rows.length + " 项检查未完成"
                subheading: "这些检查未能得出结论（非异常），展开查看"
                glyph: "help_outline"
                glyphColor: AppColors.onSurfaceVariant
                rowGlyph: "remove"
                rowColor: AppColors.onSurfaceVariant
            }

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 4
                spacing: 12
                Button {
                    objectName: "diagnosisRerunButton"
                    Layout.fillWidth: true
                    enabled: page.model && !page.model.running
                    text: "\u21bb 重新检测"
                    onClicked: page.model.startDiagnosis()
                }
                FilledActionButton {
                    id: sendButton
                    objectName: "diagnosisSendButton"
                    Layout.fillWidth: true
                    enabled: page.model && page.model.canSend
                    text: page.model && page.model.sending ? "" : (page.model ? page.model.sendLabel : "")
                    onClicked: page.model.sendToSupport()
                    BusyIndicator {
                        objectName: "diagnosisSendSpinner"
                        anchors.centerIn: parent
                        width: 20
                        height: 20
                        visible: page.model && page.model.sending
                        running: visible
                    }
                }
            }

            Button {
                objectName: "diagnosisContactSupportButton"
                Layout.fillWidth: true
                flat: true
                text: "联系在线客服"
                onClicked: page.model.contactSupport()
            }

            Item { Layout.preferredHeight: 16 }
        }
    }
}
