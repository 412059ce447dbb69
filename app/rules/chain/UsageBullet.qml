import QtQuick
import QtQuick.Controls

// One line of the usage notes.
Label {
    property string bullet

    width: parent ? parent.width : 300
    text: "•  " + bullet
    textFormat: Text.PlainText
    font.pixelSize: 12
    lineHeight: 1.5
    wrapMode: Text.Wrap
}
