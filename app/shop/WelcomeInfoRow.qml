import QtQuick
import QtQuick.Layouts
import Brindlewave

// One fact of the welcome plan card: an icon, its label, and the value in
// bold at the far side.
RowLayout {
    id: row
    property string glyph
    property string label
    property string value
    spacing: 8

    Text {
        text: row.glyph
        font.family: "Material Icons"
        font.pixelSize: 18
        color: AppColors.primary
    }
    Text {
        text: row.label
        textFormat: Text.PlainText
        color: AppColors.onSurfaceVariant
        font.pixelSize: 14 * Style.textScale
    }
    // The gap gives way to the value, which keeps to the row's far side.
    Text {
        objectName: row.objectName + "Value"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignRight
        elide: Text.ElideRight
        text: row.value
        textFormat: Text.PlainText
        font.pixelSize: 14 * Style.textScale
        font.bold: true
        color: AppColors.onSurface
    }
}
