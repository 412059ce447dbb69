import QtQuick
import QtQuick.Layouts
import Brindlewave

// A filled card of radius 18 in a row of 16 by 4 outer room: a check box
// bound to `selected`, 12, the title. A tap on the card raises tapped(); a
// change of the box raises selectToggled().
Item {
    id: item
    objectName: "selectableItemCard"

    property string title
    property bool selected: false
    // The title's font family, the application's when empty.
    property string fontFamily: ""
    property int maximumLineCount: 1

    signal tapped()
    signal selectToggled()
    signal longPressed()

    implicitWidth: card.implicitWidth + 32
    implicitHeight: card.implicitHeight + 8

    CommonCard {
        id: card
        objectName: "selectableCard"
        x: 16; y: 4
        width: item.width - 32
        radius: 18
        type: "filled"
        selected: item.selected
        onClicked: item.tapped()
        onPressAndHold: item.longPressed()

        RowLayout {
            width: card.width
            spacing: 12
            BorderlessCheckBox {
                objectName: "selectableCheck"
                Layout.leftMargin: 16
                checked: item.selected
                onToggled: { checked = Qt.binding(() => item.selected); item.selectToggled() }
            }
            Text {
                id: titleText
                objectName: "selectableTitle"
                Layout.fillWidth: true
                Layout.rightMargin: 16
                // 16 above and below the title: the row grows with its lines.
                Layout.topMargin: 16
                Layout.bottomMargin: 16
                text: item.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                wrapMode: item.maximumLineCount > 1 ? Text.Wrap : Text.NoWrap
                maximumLineCount: item.maximumLineCount
                font.pixelSize: 14 * Style.textScale
                font.family: item.fontFamily !== "" ? item.fontFamily : Qt.application.font.family
                color: card.contentColor
            }
        }
    }
}
