import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One cause ("•") or one numbered step ("1.") of the start-up failure page;
// a numbered item without a number counts as 0.
RowLayout {
    id: item
    objectName: "failureListItem"

    property string text
    property bool numbered: false
    property var number

    readonly property string marker: numbered ? ((typeof number === "number" && isFinite(number)
                                                  ? Math.floor(number) : 0) + ".")
                                              : "•"

    spacing: 0

    Label {
        objectName: "failureListMarker"
        Layout.preferredWidth: 24
        Layout.alignment: Qt.AlignBaseline
        Layout.topMargin: 3
        Layout.bottomMargin: 3
        text: item.marker
        textFormat: Text.PlainText
        font.pixelSize: 14
    }
    Label {
        objectName: "failureListText"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignBaseline
        Layout.topMargin: 3
        Layout.bottomMargin: 3
        text: item.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 14
    }
}
