import QtQuick
import QtQuick.Controls
import Brindlewave

// An extended floating button: the icon, and after it (8 apart) the label
// while the nearest enclosing ExpansionScope is expanded, or always without
// one. The label fades and the width follows over 200 ms along a back-easing
// curve, anchored at the left edge.
AbstractButton {
    id: button
    objectName: "expandingActionButton"

    property string glyph
    property string label
    // Set to a scope to skip the search; found from the parents otherwise.
    property Item scope: null
    readonly property Item nearestScope: {
        if (scope)
            return scope
        for (let p = parent; p; p = p.parent)
            if (p.isExpansionScope === true)
                return p
        return null
    }
    readonly property bool expanded: nearestScope === null || nearestScope.expanded

    hoverEnabled: true
    padding: 0
    implicitHeight: 56
    implicitWidth: 16 + 24 + (expanded ? 8 + labelText.implicitWidth : 0) + 16
    Accessible.name: label
    HoverHandler { cursorShape: Qt.PointingHandCursor }

    Behavior on implicitWidth {
        NumberAnimation { duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.175, 0.885, 0.32, 1.275, 1, 1] }
    }

    background: Rectangle {
        radius: 16
        color: AppColors.primaryContainer
        antialiasing: true
    }
    contentItem: Item {
        clip: true
        Text {
            id: iconText
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: button.glyph
            font.family: "Material Icons"
            font.pixelSize: 24
            color: AppColors.onPrimaryContainer
        }
        Text {
            id: labelText
            objectName: "expandingActionLabel"
            x: iconText.x + 24 + 8
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            textFormat: Text.PlainText
            font.pixelSize: 14 * Style.textScale
            font.weight: Font.Medium
            color: AppColors.onPrimaryContainer
            opacity: button.expanded ? 1 : 0
            visible: opacity > 0
            Behavior on opacity { NumberAnimation { duration: 200 } }
        }
    }
}
