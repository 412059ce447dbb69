import QtQuick
import QtQuick.Controls
import Brindlewave

// The pages' card: pressable, clipped to its corner radius (14 unless given),
// with an optional header above the child. A "plain" card has a one-wide
// border (primary when selected, else the outline-variant colour, primary-tinted
// while hovered or pressed); a "filled" one has none. Selected cards take the
// secondary-container fill. With `animated` the card appears through a
// fade-and-scale driven by `progress`.
AbstractButton {
    id: card
    objectName: "commonCard"

    property string type: "filled"
    property bool selected: false
    property real radius: 14
    property string headerTitle
    property string headerGlyph
    property bool animated: false
    property real progress: 1
    default property alias child: body.data
    readonly property color fillColor: selected
        ? (type === "filled" ? Qt.tint(AppColors.secondaryContainer, Qt.rgba(0, 0, 0, 0.04)) : AppColors.secondaryContainer)
        : (type === "filled" ? AppColors.surfaceVariant : AppColors.surface)
    readonly property color contentColor: selected ? AppColors.onSecondaryContainer : AppColors.onSurfaceVariant
    readonly property color borderColor: type !== "plain" ? "transparent"
        : selected ? AppColors.primary
        : (hovered || pressed || visualFocus) ? Qt.rgba(AppColors.primary.r, AppColors.primary.g, AppColors.primary.b, 0.5)
        : AppColors.outlineVariant

    hoverEnabled: true
    padding: 0
    opacity: animated ? fade.eased : 1
    scale: animated ? 0.7 + 0.3 * fade.eased : 1

    FadeScaleTransition { id: fade; progress: card.progress; visible: false }

    background: Rectangle {
        radius: card.radius
        color: card.fillColor
        border.width: card.type === "plain" ? 1 : 0
        border.color: card.borderColor
        antialiasing: true
        Behavior on color { ColorAnimation { duration: 200 } }
    }

    contentItem: Item {
        clip: true
        implicitWidth: Math.max(header.visible ? header.implicitWidth : 0, body.childWidth)
        implicitHeight: (header.visible ? header.implicitHeight : 0) + body.childHeight
        InfoHeader {
            id: header
            width: parent.width
            visible: card.headerTitle.length > 0
            title: card.headerTitle
            glyph: card.headerGlyph
            topInset: 12
        }
        Item {
            id: body
            // The child's own size, so a card without a width set wraps it.
            readonly property real childWidth: children.length > 0 ? children[0].implicitWidth : 0
            // The child's own height: read together with the height it was
            // given, a child that fills the card resized the card it sizes.
            readonly property real childHeight: children.length > 0 ? children[0].implicitHeight : 0
            y: header.visible ? header.height : 0
            width: parent.width
            height: parent.height - y
        }
    }
}
