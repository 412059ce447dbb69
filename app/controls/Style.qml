pragma Singleton
import QtQuick

// Sizes every screen takes from one place; colours come from AppColors.
QtObject {
    readonly property int spacing: 12
    readonly property int titleSize: 32
    readonly property int bodySize: 15
}
