pragma Singleton
import QtQuick

// Sizes and colours every screen takes from one place.
QtObject {
    readonly property color primary: "#6f5b5e"
    readonly property color accent: "#8b6f73"
    readonly property int spacing: 12
    readonly property int titleSize: 32
    readonly property int bodySize: 15
}
