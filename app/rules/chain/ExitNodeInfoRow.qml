import QtQuick
import QtQuick.Controls
import Brindlewave

// A label in a fixed 80 column, then the value in a small monospace font.
Row {
    property string label
    property string value

    width: parent ? parent.width : 300
    spacing: 0
    Label {
        width: 80
        text: parent.label
        textFormat: Text.PlainText
        color: AppColors.onSurfaceVariant
        font.pixelSize: 13
    }
    Label {
        objectName: "exitNodeInfoValue"
        width: parent.width - 80
        text: parent.value
        textFormat: Text.PlainText
        font.family: "monospace"
        font.pixelSize: 12
        wrapMode: Text.WrapAnywhere
    }
}
