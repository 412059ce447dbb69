import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The service's level notes: one chip and line per point, highlighted ones
// in the primary colour.
Rectangle {
    id: card

    property var model: null

    objectName: "shopLevelNotes"
    radius: 12
    color: AppColors.surface
    border.color: AppColors.outlineVariant
    implicitHeight: column.implicitHeight + 24

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        Repeater {
            model: card.model ? card.model.levelNotes : []
            RowLayout {
                required property var modelData
                spacing: 8
                Layout.fillWidth: true
                Rectangle {
                    radius: 6
                    color: modelData.highlighted ? Qt.alpha(AppColors.primary, 0.12) : AppColors.surfaceVariant
                    implicitWidth: chip.implicitWidth + 12
                    implicitHeight: chip.implicitHeight + 6
                    Label {
                        id: chip
                        anchors.centerIn: parent
                        text: modelData.label
                        textFormat: Text.PlainText
                        font.weight: 600
                        font.pixelSize: 12
                        color: modelData.highlighted ? AppColors.primary : AppColors.onSurfaceVariant
                    }
                }
                Label {
                    objectName: "shopLevelNote"
                    text: modelData.desc
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.weight: modelData.highlighted ? 600 : 400
                    font.pixelSize: 13
                    color: modelData.highlighted ? AppColors.primary : AppColors.onSurfaceVariant
                    Layout.fillWidth: true
                }
            }
        }
    }
}
