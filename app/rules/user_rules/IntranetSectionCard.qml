import QtQuick
import QtQuick.Controls
import Brindlewave

// One list of the intranet page: a header with its "添加" button, then the
// rows placed inside, or the empty text when there are none.
Rectangle {
    id: card

    property string icon
    property string title
    property string subtitle
    property string emptyText
    default property alias rows: rowColumn.data
    // How many rows are placed; none shows the empty text.
    property int count: 0

    signal add()

    implicitHeight: content.implicitHeight + 32
    radius: 14
    color: AppColors.surfaceVariant

    Column {
        id: content
        x: 16
        y: 16
        width: parent.width - 32
        spacing: 12

        Item {
            width: parent.width
            implicitHeight: Math.max(header.implicitHeight, addButton.implicitHeight)

            Row {
                id: header
                width: parent.width - addButton.width - 8
                spacing: 10
                Label {
                    text: card.icon
                    textFormat: Text.PlainText
                    font.pixelSize: 22
                }
                Column {
                    width: parent.width - 32
                    Label {
                        width: parent.width
                        text: card.title
                        textFormat: Text.PlainText
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: AppColors.onSurface
                    }
                    Label {
                        width: parent.width
                        text: card.subtitle
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: AppColors.onSurfaceVariant
                    }
                }
            }
            Button {
                id: addButton
                objectName: card.objectName + "Add"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                text: "\uFF0B 添加"
                onClicked: card.add()
            }
        }
        Column {
            id: rowColumn
            width: parent.width
            spacing: 8
        }
        Label {
            objectName: card.objectName + "Empty"
            width: parent.width
            visible: card.count === 0
            text: card.emptyText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.onSurfaceVariant
        }
    }
}
