import QtQuick
import Brindlewave

// A name from a subscription with its emoji drawn in the emoji family. The
// pieces are escaped before they are joined, so a name holding markup or an
// image tag shows those characters as they are.
Text {
    id: emojiText
    objectName: "emojiText"

    property string name
    // Overflow is clipped unless the user of the control asks otherwise.
    clip: true
    textFormat: Text.RichText
    text: PageText.emojiRichText(name)
    font.pixelSize: Style.bodySize * Style.textScale
}
