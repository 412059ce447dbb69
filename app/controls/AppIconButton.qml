import QtQuick
import QtQuick.Controls
import Brindlewave

// An icon button over a glyph of the Material Icons font: a ligature name, so
// the installed font draws it whatever its code points are.
ToolButton {
    id: button

    property string glyph
    property color iconColor: AppColors.onSurfaceVariant
    property bool flipped: false

    implicitWidth: 40
    implicitHeight: 40
    Accessible.name: glyph
    contentItem: Text {
        text: button.glyph
        font.family: "Material Icons"
        font.pixelSize: 24
        color: button.iconColor
        opacity: button.enabled ? 1 : 0.38
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        transform: Scale { xScale: button.flipped ? -1 : 1; origin.x: 12 }
    }
}
