import QtQuick
import Brindlewave

// A page's empty state: the picture, 16, and the label in the title style,
// centred across and placed with 3/8 of the free height above it.
Item {
    id: view
    objectName: "emptyStateView"

    property string label
    property string kind: "data"

    Column {
        id: column
        x: (view.width - width) / 2
        y: Math.max(0, (view.height - height) * 3 / 8)
        spacing: 16
        EmptyStateIllustration {
            anchors.horizontalCenter: parent.horizontalCenter
            kind: view.kind
        }
        Text {
            objectName: "emptyStateLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            text: view.label
            textFormat: Text.PlainText
            font.pixelSize: 22 * Style.textScale
            font.weight: 700
            color: AppColors.onSurface
        }
    }
}
