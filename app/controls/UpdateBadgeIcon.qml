import QtQuick
import Brindlewave

// An icon of the Material Icons font (a glyph text: a ligature name or the
// character of a code point) that carries a small dot (8 across, the scheme's
// error colour) while an update is announced or ready.
Item {
    id: badge
    objectName: "updateBadgeIcon"

    property string glyph
    property bool dot: false
    property color color: AppColors.onSurfaceVariant
    property int size: 24

    implicitWidth: size
    implicitHeight: size

    Text {
        anchors.centerIn: parent
        text: badge.glyph
        font.family: "Material Icons"
        font.pixelSize: badge.size
        color: badge.color
    }
    Rectangle {
        objectName: "updateDot"
        visible: badge.dot
        width: 8
        height: 8
        radius: 4
        color: AppColors.error
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.rightMargin: -2
        anchors.topMargin: -1
    }
}
