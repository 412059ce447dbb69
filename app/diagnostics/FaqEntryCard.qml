import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// One question of the help page: collapsed at first; a tap on the question
// shows the answer, and the entry's button when it has a label and an action.
Rectangle {
    id: card
    objectName: "faqEntryCard"

    // { question, answer, hasButton, actionLabel, index }
    property var entry: ({})
    property bool expanded: false
    signal actionClicked(int index)

    implicitHeight: column.implicitHeight + 8
    radius: 12
    color: AppColors.surfaceVariant

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 4 }
        spacing: 0

        ItemDelegate {
            objectName: card.objectName + "Title"
            Layout.fillWidth: true
            onClicked: card.expanded = !card.expanded
            contentItem: RowLayout {
                spacing: 8
                Label {
                    Layout.fillWidth: true
                    text: card.entry.question || ""
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
                Label {
                    text: card.expanded ? "expand_less" : "expand_more"
                    font.family: "Material Icons"
                    font.pixelSize: 20
                    color: AppColors.onSurfaceVariant
                }
            }
        }
        Label {
            objectName: card.objectName + "Answer"
            visible: card.expanded
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: button.visible ? 0 : 12
            text: card.entry.answer || ""
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        Button {
            id: button
            objectName: card.objectName + "Button"
            visible: card.expanded && card.entry.hasButton === true
            Layout.leftMargin: 12
            Layout.bottomMargin: 8
            flat: true
            text: (card.entry.actionLabel || "") + "  \u2192"
            onClicked: card.actionClicked(card.entry.index)
        }
    }
}
