import QtQuick
import Brindlewave

// A plain, selectable card: the icon, 8, the label; 12 all round.
CommonCard {
    id: iconCard
    objectName: "iconLabelCard"

    property string glyph
    property string label

    type: "plain"

    Item {
        implicitWidth: row.implicitWidth + 24
        implicitHeight: row.implicitHeight + 24
        width: iconCard.width
        Row {
            id: row
            x: 12; y: 12
            spacing: 8
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: iconCard.glyph
                font.family: "Material Icons"
                font.pixelSize: 24
                color: iconCard.contentColor
            }
            Text {
                objectName: "iconLabelCardText"
                anchors.verticalCenter: parent.verticalCenter
                text: iconCard.label
                textFormat: Text.PlainText
                font.pixelSize: 14 * Style.textScale
                color: iconCard.contentColor
            }
        }
    }
}
