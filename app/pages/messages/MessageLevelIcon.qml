import QtQuick
import Brindlewave

// A message level's icon: security, maintenance and promo have their own,
// every other level (one written with capitals too) is information. Bare, it
// is the icon in the level's colour; otherwise a round avatar in the level's
// container colours.
Item {
    id: icon

    property string level
    property bool bare: false

    readonly property string glyph: level === "security" ? "security"
                                  : level === "maintenance" ? "build"
                                  : level === "promo" ? "campaign"
                                  : "info"
    readonly property color tint: level === "security" ? AppColors.error
                                : level === "maintenance" ? "#FFA000"
                                : level === "promo" ? AppColors.tertiary
                                : AppColors.primary
    readonly property color fill: level === "security" ? AppColors.errorContainer
                                : level === "maintenance" ? Qt.rgba(1, 0.627, 0, 0.18)
                                : level === "promo" ? AppColors.tertiaryContainer
                                : AppColors.primaryContainer
    readonly property color onFill: level === "security" ? AppColors.onErrorContainer
                                  : level === "maintenance" ? "#B36F00"
                                  : level === "promo" ? AppColors.onTertiaryContainer
                                  : AppColors.onPrimaryContainer

    implicitWidth: bare ? 24 : 40
    implicitHeight: implicitWidth

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        visible: !icon.bare
        color: icon.fill
    }
    Text {
        anchors.centerIn: parent
        text: icon.glyph
        font.family: "Material Icons"
        font.pixelSize: icon.bare ? 24 : 22
        color: icon.bare ? icon.tint : icon.onFill
    }
}
