import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// One log line: the payload, selectable, coloured by level; under it the
// level chip (a tap adds the level as a keyword) and the time.
ItemDelegate {
    id: row

    required property string payload
    required property string level
    required property string dateTime
    required property string color
    signal addKeyword(string keyword)

    objectName: "logRow"
    leftPadding: 16
    rightPadding: 16
    topPadding: 4
    bottomPadding: 4
    // Pressing the line does nothing.
    hoverEnabled: false
    down: false

    contentItem: ColumnLayout {
        spacing: 16
        TextEdit {
            objectName: "logPayload"
            Layout.fillWidth: true
            text: row.payload
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            readOnly: true
            selectByMouse: true
            font.pixelSize: Math.round(16 * Style.textScale)
            color: row.color.length > 0 ? row.color : AppColors.onSurface
        }
        RowLayout {
            Layout.fillWidth: true
            AbstractButton {
                objectName: "logLevelChip"
                padding: 8
                topPadding: 6
                bottomPadding: 6
                onClicked: row.addKeyword(row.level)
                background: Rectangle {
                    radius: 8
                    color: "transparent"
                    border.color: AppColors.outlineVariant
                }
                contentItem: Text {
                    text: row.level
                    textFormat: Text.PlainText
                    font.pixelSize: Math.round(12 * Style.textScale)
                    color: AppColors.onSurfaceVariant
                }
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "logTime"
                text: row.dateTime
                textFormat: Text.PlainText
                font.pixelSize: Math.round(12 * Style.textScale)
                color: Qt.alpha(AppColors.onSurface, 0.6)
            }
        }
    }
}
