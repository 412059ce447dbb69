import QtQuick
import QtQuick.Controls
import Brindlewave

// The line in use with its latency. After every frame it hands the groups,
// the mode and the selections to the latency monitor, which keeps only what
// changed. Empty in direct mode and while no line is named.
Row {
    id: row
    objectName: "lineStatusRow"

    property DashboardViewModel dashboard: null
    readonly property bool shown: !!dashboard && dashboard.lineShown

    function colorOf(c) { return !c ? "transparent" : c.charAt(0) === "#" ? c : AppColors[c] }

    spacing: 0
    visible: shown
    height: shown ? implicitHeight : 0

    Connections {
        target: row.Window.window
        enabled: !!row.dashboard
        function onFrameSwapped() { row.dashboard.feedLatencyMonitor() }
    }

    EmojiText {
        objectName: "lineName"
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(implicitWidth, 360)
        name: row.dashboard ? row.dashboard.lineName : ""
        elide: Text.ElideRight
        maximumLineCount: 1
        font.pixelSize: 12 * Style.textScale
        color: AppColors.onSurfaceVariant
    }
    Item { width: 4; height: 1; visible: backupIcon.visible }
    Text {
        id: backupIcon
        objectName: "backupLineIcon"
        anchors.verticalCenter: parent.verticalCenter
        visible: !!row.dashboard && row.dashboard.onBackupLine
        text: "alt_route"
        font.family: "Material Icons"
        font.pixelSize: 13
        color: AppColors.onSurfaceVariant
        opacity: 0.75
        ToolTip.visible: backupHover.hovered
        ToolTip.text: "已启用备用线路"
        HoverHandler { id: backupHover }
    }
    Item { width: 6; height: 1; visible: latency.visible }
    Text {
        id: latency
        objectName: "latencyText"
        anchors.verticalCenter: parent.verticalCenter
        readonly property string kind: row.dashboard ? row.dashboard.latencyKind : "none"
        visible: kind !== "none"
        text: row.dashboard ? row.dashboard.latencyText : ""
        font.pixelSize: 12 * Style.textScale
        font.weight: kind === "checking" ? Font.Normal : 600
        color: row.colorOf(row.dashboard ? row.dashboard.latencyColor : "")
        opacity: row.dashboard ? row.dashboard.latencyOpacity : 1
    }
}
