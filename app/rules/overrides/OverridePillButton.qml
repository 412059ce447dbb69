import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// The header buttons of the override pages: tonal, or filled.
Button {
    id: button
    property bool filled: false
    flat: true
    Material.foreground: filled ? AppColors.onPrimary : AppColors.onSecondaryContainer
    background: Rectangle {
        implicitHeight: 40
        radius: 20
        color: button.filled ? AppColors.primary : AppColors.secondaryContainer
    }
}
