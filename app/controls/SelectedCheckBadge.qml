import QtQuick
import Brindlewave

// The mark of a chosen card: a 16 check with 4 around it on a borderless
// chip whose colour changes over 200 ms.
Rectangle {
    id: badge
    objectName: "selectedCheckBadge"

    property color fill: AppColors.primary

    implicitWidth: 24
    implicitHeight: 24
    radius: 12
    color: fill
    Behavior on color { ColorAnimation { duration: 200 } }

    Text {
        anchors.centerIn: parent
        text: "check"
        font.family: "Material Icons"
        font.pixelSize: 16
        color: AppColors.onPrimary
    }
}
