import QtQuick
import QtQuick.Controls
import Brindlewave

// A check box without a border: a filled rounded square when checked, a
// faint one otherwise. toggled() comes from the user only.
AbstractButton {
    id: box
    objectName: "borderlessCheckBox"

    checkable: true
    implicitWidth: 24
    implicitHeight: 24
    padding: 0

    background: Rectangle {
        radius: 6
        antialiasing: true
        color: box.checked ? AppColors.primary
                           : Qt.rgba(AppColors.onSurfaceVariant.r, AppColors.onSurfaceVariant.g, AppColors.onSurfaceVariant.b, 0.12)
    }
    contentItem: Text {
        text: "check"
        visible: box.checked
        font.family: "Material Icons"
        font.pixelSize: 18
        color: AppColors.onPrimary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
