import QtQuick
import QtQuick.Controls
import Brindlewave

// A scroll bar 6 thick with a rounded thumb that always shows. Set it as a
// ScrollArea's (or any Flickable's) ScrollBar.vertical.
ScrollBar {
    id: bar
    objectName: "commonScrollBar"

    policy: ScrollBar.AlwaysOn
    padding: 0
    minimumSize: 0.05

    contentItem: Rectangle {
        implicitWidth: 6
        implicitHeight: 6
        radius: 6
        color: Qt.rgba(AppColors.onSurfaceVariant.r, AppColors.onSurfaceVariant.g, AppColors.onSurfaceVariant.b,
                       bar.pressed ? 0.7 : 0.45)
    }
    background: Item { implicitWidth: 6; implicitHeight: 6 }
}
