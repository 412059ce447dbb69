import QtQuick

// Shows one of its states over 300 ms: the old one fades out, then the new
// one fades in, both stacked at `alignment` (vertically centred at the left
// edge unless given). Give the children; `current` is the index shown.
Item {
    id: switcher
    objectName: "fadeThroughSwitcher"

    property int current: 0
    property int alignment: Qt.AlignLeft | Qt.AlignVCenter
    default property alias items: stack.data
    property int shownIndex: current

    implicitWidth: stack.childrenRect.width
    implicitHeight: stack.childrenRect.height

    onCurrentChanged: fadeThrough.restart()

    SequentialAnimation {
        id: fadeThrough
        NumberAnimation { target: stack; property: "opacity"; to: 0; duration: 105; easing.type: Easing.InCubic }
        ScriptAction { script: switcher.shownIndex = switcher.current }
        NumberAnimation { target: stack; property: "opacity"; to: 1; duration: 195; easing.type: Easing.OutCubic }
    }

    Item {
        id: stack
        anchors.fill: parent
        onChildrenChanged: switcher.place()
    }
    onShownIndexChanged: place()
    onWidthChanged: place()
    onHeightChanged: place()
    function place() {
        for (let i = 0; i < stack.children.length; ++i) {
            const c = stack.children[i]
            c.visible = i === shownIndex
            const h = alignment & Qt.AlignHorizontal_Mask
            const v = alignment & Qt.AlignVertical_Mask
            c.x = h === Qt.AlignRight ? width - c.width : h === Qt.AlignHCenter ? (width - c.width) / 2 : 0
            c.y = v === Qt.AlignBottom ? height - c.height : v === Qt.AlignTop ? 0 : (height - c.height) / 2
        }
    }
}
