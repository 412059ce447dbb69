import QtQuick
import Brindlewave

// The filled background of the sign-in pages' main buttons, drawn by the
// page itself so it shows on every renderer; paler while disabled.
Rectangle {
    property bool busy: false

    implicitWidth: 120
    implicitHeight: 48
    radius: 8
    color: AppColors.primary
    opacity: parent && parent.enabled ? 1 : (busy ? 0.75 : 0.4)
}
