import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// One message in full: opening it marks it read. The title, the time, the
// content as selectable plain text and, for a web link, the action button.
TitledPage {
    id: page
    objectName: "messageDetailPage"

    // A message map of MessageCentre.
    property var message: ({})
    property var result

    title: "消息详情"

    Component.onCompleted: if (message && message.id !== undefined) MessageCentre.markRead(message.id)

    Flickable {
        id: flick
        objectName: "messageDetailScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.implicitHeight + 40
        clip: true
        ScrollBar.vertical: CommonScrollBar {}

        ColumnLayout {
            id: body
            x: 20
            y: 20
            width: flick.width - 40
            spacing: 12

            Label {
                objectName: "messageDetailTitle"
                Layout.fillWidth: true
                text: page.message.title || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Math.round(22 * Style.textScale)
                font.weight: 600
                color: AppColors.onSurface
            }
            Label {
                objectName: "messageDetailTime"
                text: page.message.timeText || ""
                textFormat: Text.PlainText
                visible: text.length > 0
                font.pixelSize: Math.round(13 * Style.textScale)
                color: AppColors.onSurfaceVariant
            }
            TextEdit {
                objectName: "messageDetailContent"
                Layout.fillWidth: true
                text: page.message.content || ""
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: AppColors.onSurface
                selectionColor: AppColors.primaryContainer
                selectedTextColor: AppColors.onPrimaryContainer
                font.pixelSize: Math.round(15 * Style.textScale)
            }
            Button {
                objectName: "messageDetailAction"
                visible: page.message.hasAction === true
                highlighted: true
                Material.background: AppColors.primary
                Layout.topMargin: 8
                contentItem: Row {
                    spacing: 6
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "open_in_new"
                        font.family: "Material Icons"
                        font.pixelSize: 18
                        color: AppColors.onPrimary
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.message.actionLabel || ""
                        textFormat: Text.PlainText
                        color: AppColors.onPrimary
                        font.pixelSize: 14
                    }
                }
                onClicked: MessageCentre.openAction(page.message.actionUrl)
            }
        }
    }
}
