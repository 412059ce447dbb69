import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// One step's card on the dimmed backdrop: the counter in the full list of
// steps, the title, the text, and the button that moves on ("完成" on the
// last step).
ColumnLayout {
    id: card
    objectName: "tourStepCard"

    property string title
    property string text
    property string counter
    property bool isLast: false
    signal next()

    width: 320
    spacing: 8

    Label {
        objectName: "tourStepCounter"
        text: card.counter
        color: Qt.rgba(1, 1, 1, 0.7)
        font.pixelSize: 12
    }
    Label {
        objectName: "tourStepTitle"
        Layout.fillWidth: true
        text: card.title
        color: "white"
        font.pixelSize: 20
        font.bold: true
        wrapMode: Text.WordWrap
    }
    Label {
        objectName: "tourStepText"
        Layout.fillWidth: true
        text: card.text
        color: "white"
        wrapMode: Text.WordWrap
        lineHeight: 1.2
    }
    Button {
        objectName: "tourNextButton"
        Layout.alignment: Qt.AlignRight
        highlighted: true
        text: card.isLast ? "完成" : "下一步"
        onClicked: card.next()
    }
}
