import QtQuick

// The content fills the area; the floating button sits at the lower right,
// 16 in from the edges.
Item {
    id: overlay
    objectName: "floatingActionOverlay"

    default property alias content: area.data
    property Item floatingActionButton: null

    Item { id: area; anchors.fill: parent }
    Item {
        id: corner
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: overlay.floatingActionButton ? overlay.floatingActionButton.width : 0
        height: overlay.floatingActionButton ? overlay.floatingActionButton.height : 0
    }
    onFloatingActionButtonChanged: if (floatingActionButton) floatingActionButton.parent = corner
}
