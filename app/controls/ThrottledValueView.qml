import QtQuick
import Brindlewave

// Shows what its content draws from `shown`: the given `value`, redrawn at
// most once a second (see ThrottledValue); a burst ends on its last value.
Item {
    id: view

    property alias value: throttle.value
    readonly property alias shown: throttle.shown
    default property alias content: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    ThrottledValue { id: throttle }
    Item {
        id: holder
        anchors.fill: parent
    }
}
