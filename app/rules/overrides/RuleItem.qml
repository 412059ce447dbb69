import QtQuick
import Brindlewave

// One added rule: its line in the monospace font, selected while its id is
// in the selection. A tap edits it, the check box toggles it, and a long
// press starts a drag that moves it within the list.
SelectableItemCard {
    id: row
    objectName: "ruleItem"

    property var rule: ({})
    // Set by the list while this row is being dragged.
    property bool dragging: false

    signal dragStarted()
    signal dragMoved(real y)
    signal dragEnded(real y)

    title: rule.value || ""
    selected: rule.selected === true
    fontFamily: "JetBrainsMono"
    opacity: dragging ? 0.85 : 1
    z: dragging ? 10 : 0

    // Over the card but clear of the check box, so the box keeps its taps.
    MouseArea {
        objectName: "ruleItemArea"
        anchors.fill: parent
        anchors.leftMargin: 16 + 56
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        preventStealing: row.dragging
        pressAndHoldInterval: 500
        property bool held: false
        onClicked: if (!held) row.tapped()
        onPressAndHold: { held = true; row.dragStarted() }
        onPositionChanged: mouse => { if (held) row.dragMoved(mapToItem(row.parent, mouse.x, mouse.y).y) }
        onReleased: mouse => {
            if (held)
                row.dragEnded(mapToItem(row.parent, mouse.x, mouse.y).y)
            held = false
        }
        onCanceled: { if (held) row.dragEnded(NaN); held = false }
    }
}
