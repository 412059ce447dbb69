import QtQuick
import Brindlewave

// Makes the icon buttons inside it compact: 40 times f across (f grows half
// as fast as the text scale), 4 at the sides, no room around the tap target.
Item {
    id: theme
    objectName: "compactIconButtonTheme"

    default property alias content: holder.data
    readonly property real side: 40 * (1 + (Style.textScale - 1) / 2)

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    function apply(item) {
        for (let i = 0; i < item.children.length; ++i) {
            const c = item.children[i]
            if (c.glyph !== undefined && c.flipped !== undefined) {
                c.implicitWidth = Qt.binding(() => theme.side)
                c.implicitHeight = Qt.binding(() => theme.side)
                c.leftPadding = 4
                c.rightPadding = 4
                c.topInset = 0
                c.bottomInset = 0
            }
            apply(c)
        }
    }

    Item {
        id: holder
        anchors.fill: parent
        onChildrenChanged: theme.apply(holder)
    }
    Component.onCompleted: apply(holder)
}
