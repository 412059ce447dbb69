import QtQuick
import QtQuick.Controls
import Brindlewave

// The value line at the bottom of a status card, one body-medium line high
// plus 2: the value (0), a small ring (1) or a failure text (2), switched by
// fading through.
Item {
    id: line
    objectName: "cardValueLine"

    property DashboardViewModel dashboard: null
    property int current: 0
    property string valueText
    property string failureText
    property color failureColor: AppColors.onSurface
    readonly property color valueColor: Qt.rgba(AppColors.onSurface.r, AppColors.onSurface.g, AppColors.onSurface.b, 0.8)

    implicitHeight: (dashboard ? dashboard.measureLineHeight("bodyMediumHeight") : 20) + 2 + 12

    FadeThroughSwitcher {
        x: 16
        y: 0
        width: line.width - 32
        height: line.height - 12
        current: line.current
        OverflowTooltipText {
            objectName: "cardValueText"
            width: line.width - 32
            text: line.valueText
            font.pixelSize: 15 * Style.textScale
            color: line.valueColor
        }
        BusyIndicator {
            objectName: "cardValueRing"
            width: 18; height: 18
            padding: 2
            running: line.current === 1
        }
        OverflowTooltipText {
            objectName: "cardFailureText"
            width: line.width - 32
            text: line.failureText
            font.pixelSize: 15 * Style.textScale
            color: line.failureColor
        }
    }
}
