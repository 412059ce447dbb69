import QtQuick

// Makes the filled buttons inside it compact: 8 at the sides, no room around
// the tap target, a denser height.
Item {
    id: theme
    objectName: "compactFilledButtonTheme"

    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    function apply(item) {
        for (let i = 0; i < item.children.length; ++i) {
            const c = item.children[i]
            if (c.highlighted !== undefined && c.flat !== undefined && !c.flat) {
                c.leftPadding = 8
                c.rightPadding = 8
                c.topInset = 0
                c.bottomInset = 0
                c.implicitHeight = 32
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
