import QtQuick
import Brindlewave

// The plan's name in a small rounded box: the primary colours, or the error
// colours while the account needs attention.
Rectangle {
    id: badge
    objectName: "planBadge"

    property string label
    property bool attention: false

    implicitWidth: badgeText.implicitWidth + 14
    implicitHeight: badgeText.implicitHeight + 6
    radius: 6
    color: attention ? AppColors.error : AppColors.primaryContainer

    Text {
        id: badgeText
        objectName: "planBadgeText"
        anchors.centerIn: parent
        text: badge.label
        textFormat: Text.PlainText
        font.pixelSize: 12 * Style.textScale
        font.weight: Font.Bold
        color: badge.attention ? AppColors.onError : AppColors.onPrimaryContainer
    }
}
