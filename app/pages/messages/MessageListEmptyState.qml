import QtQuick
import QtQuick.Controls
import Brindlewave

// The centre without messages: "暂无新消息" and the hint "下拉刷新" on a view
// that always scrolls, so the pull works here too.
Flickable {
    id: empty
    objectName: "messageListEmpty"

    signal refresh()

    contentWidth: width
    contentHeight: height + 1
    boundsBehavior: Flickable.DragOverBounds
    onDragEnded: if (contentY < -64) empty.refresh()

    Column {
        width: empty.width
        y: Math.max(0, (empty.height - height) * 3 / 8)
        spacing: 10
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "inbox"
            font.family: "Material Icons"
            font.pixelSize: 56
            color: AppColors.outline
        }
        Label {
            objectName: "messageListEmptyText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "暂无新消息"
            textFormat: Text.PlainText
            font.pixelSize: Math.round(16 * Style.textScale)
            color: AppColors.onSurface
        }
        Label {
            objectName: "messageListEmptyHint"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "下拉刷新"
            textFormat: Text.PlainText
            font.pixelSize: Math.round(13 * Style.textScale)
            color: AppColors.onSurfaceVariant
        }
    }
}
