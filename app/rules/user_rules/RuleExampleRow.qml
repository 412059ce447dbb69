import QtQuick
import QtQuick.Controls
import Brindlewave

// One example of the help dialog: what to add for a common wish.
Row {
    id: row

    property string icon: "💡"
    property string title
    property string example
    property string note

    width: parent ? parent.width : 400
    spacing: 10
    Label {
        width: 26
        text: row.icon
        font.pixelSize: 20
    }
    Column {
        width: row.width - 36
        spacing: 4
        Label {
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            font.bold: true
            wrapMode: Text.Wrap
        }
        Rectangle {
            width: Math.min(parent.width, exampleText.implicitWidth + 12)
            height: exampleText.implicitHeight + 6
            radius: 4
            color: Qt.rgba(AppColors.primary.r, AppColors.primary.g, AppColors.primary.b, 0.08)
            Label {
                id: exampleText
                x: 6
                y: 3
                width: parent.width - 12
                text: row.example
                textFormat: Text.PlainText
                font.family: "monospace"
                font.pixelSize: 12
                wrapMode: Text.WrapAnywhere
            }
        }
        Label {
            width: parent.width
            text: row.note
            textFormat: Text.PlainText
            font.pixelSize: 12
            wrapMode: Text.Wrap
            color: AppColors.onSurfaceVariant
        }
    }
}
