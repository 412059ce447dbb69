import QtQuick
import Brindlewave

// Lays its content out at a size that follows the offered one only 280 ms
// after it stopped changing: a web view inside is resized once per drag.
Item {
    id: box
    clip: true
    default property alias content: holder.data

    DebouncedSize {
        id: size
        offered: Qt.size(box.width, box.height)
    }

    Item {
        id: holder
        objectName: "debouncedSizeHolder"
        x: 0
        y: 0
        width: size.settledWidth
        height: size.settledHeight
    }
}
