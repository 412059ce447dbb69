import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// One monitored group: its label and phase badge, where it is routed with
// the way back, the entry it uses and the day's switches.
ColumnLayout {
    id: row
    objectName: "failoverGroupRow"

    property QtObject group: null

    function toneColor(tone) {
        switch (tone) {
        case "primary": return AppColors.primary
        case "orange": return "#EF6C00"
        case "error": return AppColors.error
        case "muted": return AppColors.onSurfaceVariant
        }
        return AppColors.onSurface
    }

    spacing: 4

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        Label {
            objectName: row.objectName + "Label"
            Layout.fillWidth: true
            text: row.group ? row.group.label : ""
            maximumLineCount: 1
            elide: Text.ElideRight
            textFormat: Text.PlainText
            font.weight: Font.DemiBold
        }
        Rectangle {
            implicitWidth: badge.implicitWidth + 16
            implicitHeight: badge.implicitHeight + 6
            radius: height / 2
            color: Qt.rgba(badgeColor.r, badgeColor.g, badgeColor.b, 0.12)
            readonly property color badgeColor: row.toneColor(row.group ? row.group.phaseTone : "")
            Label {
                id: badge
                objectName: row.objectName + "Phase"
                anchors.centerIn: parent
                text: row.group ? row.group.phaseText : ""
                color: parent.badgeColor
                font.pixelSize: 12
            }
        }
    }
    Label {
        objectName: row.objectName + "Route"
        visible: text.length > 0
        text: row.group ? row.group.routeLine : ""
        textFormat: Text.PlainText
    }
    Label {
        objectName: row.objectName + "SwitchTime"
        visible: text.length > 0
        text: row.group ? row.group.switchTimeLine : ""
        color: AppColors.onSurfaceVariant
        textFormat: Text.PlainText
    }
    Button {
        objectName: row.objectName + "Revert"
        visible: row.group !== null && row.group.showRevert
        flat: true
        text: "立即切回原线路"
        onClicked: row.group.revert()
    }
    Label {
        objectName: row.objectName + "Entry"
        visible: text.length > 0
        text: row.group ? row.group.entryLine : ""
        color: row.toneColor(row.group ? row.group.entryTone : "")
        textFormat: Text.PlainText
    }
    Button {
        objectName: row.objectName + "ResetEntry"
        visible: row.group !== null && row.group.showResetEntry
        flat: true
        text: "切回主入口"
        onClicked: row.group.resetEntry()
    }
    Label {
        objectName: row.objectName + "EntrySwitches"
        visible: text.length > 0
        text: row.group ? row.group.entrySwitchesLine : ""
        color: AppColors.onSurfaceVariant
        textFormat: Text.PlainText
    }
    Label {
        objectName: row.objectName + "LineSwitches"
        visible: text.length > 0
        text: row.group ? row.group.lineSwitchesLine : ""
        color: AppColors.onSurfaceVariant
        textFormat: Text.PlainText
    }
}
