import QtQuick
import Brindlewave
import QtQuick.Controls

// A filled (or outlined) button whose background the page draws itself, so it
// shows on every renderer; paler while disabled.
Button {
    id: button

    property color fillColor: AppColors.primary
    property color textColor: AppColors.onPrimary
    property bool outlined: false

    font.capitalization: Font.MixedCase
    implicitHeight: 44
    leftPadding: 20
    rightPadding: 20

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 40
        radius: 8
        color: button.outlined ? "transparent" : button.fillColor
        border.width: button.outlined ? 1 : 0
        border.color: AppColors.outline
        opacity: button.enabled ? (button.down ? 0.85 : 1) : 0.4
    }
    contentItem: Label {
        text: button.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        color: button.outlined ? AppColors.primary : button.textColor
        font.weight: Font.DemiBold
    }
}
