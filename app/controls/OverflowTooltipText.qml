import QtQuick
import QtQuick.Controls
import Brindlewave

// One text that may not fit its room: shown as it is, and when it is wider
// than the room a long press shows the whole text in a tooltip.
Item {
    id: overflow
    objectName: "overflowTooltipText"

    property string text
    property alias font: label.font
    property alias color: label.color
    property alias elide: label.elide
    property alias maximumLineCount: label.maximumLineCount
    readonly property real measuredWidth: PageText.measureTextWidth(text, label.font)
    // Equal widths fit; a room that cannot be compared counts as enough.
    readonly property bool overflowing: width > 0 && width < measuredWidth
    readonly property bool tipShown: tip.visible

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    Text {
        id: label
        objectName: "overflowLabel"
        width: overflow.width
        textFormat: Text.PlainText
        text: overflow.text
        elide: Text.ElideRight
        font.pixelSize: Style.bodySize * Style.textScale
        color: AppColors.onSurface
    }
    TapHandler {
        objectName: "overflowPress"
        enabled: overflow.overflowing
        onLongPressed: tip.open()
    }
    ToolTip {
        id: tip
        objectName: "overflowTip"
        text: overflow.text
        contentItem: Text {
            textFormat: Text.PlainText
            text: tip.text
            color: tip.palette.toolTipText
            wrapMode: Text.Wrap
        }
    }
}
