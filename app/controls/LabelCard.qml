import QtQuick
import Brindlewave

// A plain card around a label, 12 all round.
CommonCard {
    id: labelCard
    objectName: "labelCard"

    property string label

    type: "plain"

    Text {
        objectName: "labelCardText"
        width: labelCard.width
        padding: 12
        text: labelCard.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: 14 * Style.textScale
        color: labelCard.contentColor
    }
}
