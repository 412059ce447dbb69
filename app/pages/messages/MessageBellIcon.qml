import QtQuick
import Brindlewave

// The bell in the given colour; above 0 a badge in the error colour sits on
// its upper right corner with the count, "9+" from 10 on.
Item {
    id: bell

    property int count: 0
    property color color: AppColors.onSurface

    implicitWidth: 24
    implicitHeight: 24

    Text {
        anchors.centerIn: parent
        text: "notifications"
        font.family: "Material Icons"
        font.pixelSize: 24
        color: bell.color
    }
    Rectangle {
        objectName: "messageBellBadge"
        visible: bell.count > 0
        x: bell.width - width / 2 - 2
        y: -4
        width: Math.max(16, badgeText.implicitWidth + 8)
        height: 16
        radius: 8
        color: AppColors.error
        Text {
            id: badgeText
            objectName: "messageBellBadgeText"
            anchors.centerIn: parent
            text: MessageCentre.badgeText(bell.count)
            textFormat: Text.PlainText
            color: AppColors.onError
            font.pixelSize: 10
            font.weight: 700
        }
    }
}
