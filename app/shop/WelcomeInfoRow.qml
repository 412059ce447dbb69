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
    Item { Layout.fillWidth: true }
    Text {
        objectName: row.objectName + "Value"
        text: row.value
        textFormat: Text.PlainText
        font.pixelSize: 14 * Style.textScale
        font.bold: true
        color: AppColors.onSurface
    }
}
