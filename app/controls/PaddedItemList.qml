import QtQuick
import QtQuick.Controls
import Brindlewave

// A scrolling list of the items with 16 of room under the last one.
ListView {
    objectName: "paddedItemList"
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    footer: Item { width: 1; height: 16 }
    ScrollBar.vertical: CommonScrollBar {}
}
