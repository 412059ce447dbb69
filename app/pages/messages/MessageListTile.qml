import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// One row of the message centre: the level's avatar, the title (a pin first
// when pinned; semibold with a dot while unread), two lines of the content
// and the time. A tap opens the detail page; the row marks nothing itself.
ItemDelegate {
    id: tile

    // A message map of MessageCentre.
    property var message: ({})
    readonly property bool read: message.read === true

    signal open(var message)

    objectName: "messageTile_" + message.id
    padding: 12
    leftPadding: 16
    rightPadding: 16
    onClicked: tile.open(tile.message)

    contentItem: RowLayout {
        spacing: 14
        MessageLevelIcon {
            Layout.alignment: Qt.AlignTop
            level: tile.message.level || ""
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    objectName: "messageTilePin"
                    visible: tile.message.isPinned === true
                    text: "push_pin"
                    font.family: "Material Icons"
                    font.pixelSize: 16
                    color: AppColors.primary
                }
                Label {
                    objectName: "messageTileTitle"
                    Layout.fillWidth: true
                    text: tile.message.title || ""
                    textFormat: Text.PlainText
                    elide: Label.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: Math.round(15 * Style.textScale)
                    font.weight: tile.read ? 400 : 600
                    color: tile.read ? AppColors.onSurfaceVariant : AppColors.onSurface
                }
                Rectangle {
                    objectName: "messageTileDot"
                    visible: !tile.read
                    width: 8
                    height: 8
                    radius: 4
                    color: AppColors.primary
                }
                Label {
                    objectName: "messageTileTime"
                    text: tile.message.timeText || ""
                    textFormat: Text.PlainText
                    visible: text.length > 0
                    font.pixelSize: Math.round(12 * Style.textScale)
                    color: AppColors.onSurfaceVariant
                }
            }
            Label {
                objectName: "messageTileContent"
                Layout.fillWidth: true
                text: tile.message.content || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                elide: Label.ElideRight
                maximumLineCount: 2
                font.pixelSize: Math.round(13 * Style.textScale)
                color: AppColors.onSurfaceVariant
            }
        }
    }
}
