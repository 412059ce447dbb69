import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// The message centre: every live message, pinned first and the newer first,
// "全部已读" while something is unread, and a pull that refreshes the list
// (the ring turns until the fetch it started or joined has ended).
TitledPage {
    id: page
    objectName: "notificationsPage"

    property var home: null
    property var result

    title: "消息中心"

    function openMessage(message) {
        const stack = Sheets.navigatorOf(page)
        if (stack)
            stack.push(detailPage, { message: message })
    }
    function pull() {
        MessageCentre.refresh()
    }

    actions: Button {
        objectName: "markAllReadButton"
        visible: MessageCentre.unreadCount >= 1
        flat: true
        contentItem: Row {
            spacing: 6
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "done_all"
                font.family: "Material Icons"
                font.pixelSize: 18
                color: AppColors.primary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "全部已读"
                color: AppColors.primary
                font.pixelSize: 14
            }
        }
        onClicked: MessageCentre.markAllRead()
    }

    BusyIndicator {
        objectName: "messageRefreshRing"
        z: 2
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        width: 32
        height: 32
        running: MessageCentre.refreshing
        visible: running
    }

    MessageListEmptyState {
        anchors.fill: parent
        visible: list.count === 0
        onRefresh: page.pull()
    }

    ListView {
        id: list
        objectName: "messageList"
        anchors.fill: parent
        visible: count > 0
        clip: true
        boundsBehavior: Flickable.DragOverBounds
        model: MessageCentre.centreMessages
        onDragEnded: if (contentY < originY - 64) page.pull()
        ScrollBar.vertical: CommonScrollBar {}
        delegate: Column {
            required property var modelData
            required property int index
            width: list.width
            MessageListTile {
                width: parent.width
                message: modelData
                onOpen: message => page.openMessage(message)
            }
            Rectangle {
                visible: index < list.count - 1
                x: 16
                width: parent.width - 32
                height: 1
                color: AppColors.outlineVariant
            }
        }
    }

    Component {
        id: detailPage
        MessageDetailPage {}
    }
}
