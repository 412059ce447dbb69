pragma Singleton
import QtQuick

// Sizes every screen takes from one place; colours come from AppColors.
QtObject {
    readonly property int spacing: 12
    readonly property int titleSize: 32
    readonly property int bodySize: 15
    // The effective text scale; the root builder keeps it current. Text sizes
    // set by hand multiply by it.
    property real textScale: 1.0
}
