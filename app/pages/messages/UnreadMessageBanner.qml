import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The dashboard's card of the first unread message in the service's order:
// the bell with the unread count, its title and a chevron lead to the
// message centre; the close button marks that one message read, and the card
// moves on to the next unread one or takes no room at all.
Item {
    id: banner
    objectName: "systemNotificationBanner"

    readonly property var first: MessageCentre.firstUnread
    readonly property bool shown: MessageCentre.bannerUnread > 0 && first.id !== undefined

    function openCentre() {
        const stack = Sheets.navigatorOf(banner)
        if (stack)
            stack.push(centrePage)
    }
    Component {
        id: centrePage
        NotificationsPage {}
    }

    visible: shown
    implicitHeight: shown ? card.implicitHeight + 8 : 0
    height: implicitHeight

    Rectangle {
        id: card
        objectName: "unreadMessageBanner"
        width: banner.width
        implicitHeight: row.implicitHeight + 16
        radius: 12
        color: AppColors.primaryContainer

        RowLayout {
            id: row
            x: 4
            y: 8
            width: card.width - 8
            spacing: 0

            ItemDelegate {
                objectName: "unreadMessageBannerOpen"
                Layout.fillWidth: true
                padding: 8
                leftPadding: 12
                onClicked: banner.openCentre()
                contentItem: RowLayout {
                    spacing: 12
                    MessageBellIcon {
                        objectName: "unreadMessageBell"
                        count: MessageCentre.bannerUnread
                        color: AppColors.onPrimaryContainer
                    }
                    Label {
                        objectName: "unreadMessageBannerTitle"
                        Layout.fillWidth: true
                        text: banner.first.title || ""
                        textFormat: Text.PlainText
                        elide: Label.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: Math.round(14 * Style.textScale)
                        font.weight: 500
                        color: AppColors.onPrimaryContainer
                    }
                    Text {
                        text: "chevron_right"
                        font.family: "Material Icons"
                        font.pixelSize: 22
                        color: AppColors.onPrimaryContainer
                    }
                }
            }
            AppIconButton {
                objectName: "unreadMessageBannerMarkRead"
                implicitWidth: 32
                implicitHeight: 32
                glyph: "close"
                iconColor: AppColors.onPrimaryContainer
                ToolTip.visible: hovered
                ToolTip.text: "标记已读"
                onClicked: if (banner.first.id !== undefined) MessageCentre.markRead(banner.first.id)
            }
        }
    }
}
