import QtQuick
import Brindlewave

// A name from a subscription with its emoji drawn in the emoji family. The
// pieces are escaped before they are joined, so a name holding markup or an
// image tag shows those characters as they are. A name that reads the same
// either way is laid out as plain text, several times faster than rich text.
Text {
    id: emojiText
    objectName: "emojiText"

    property string name
    readonly property bool rich: PageText.needsEmojiRichText(name)
    // Overflow is clipped unless the user of the control asks otherwise.
    clip: true
    textFormat: rich ? Text.RichText : Text.PlainText
    text: rich ? PageText.emojiRichText(name) : name
    font.pixelSize: Style.bodySize * Style.textScale
}
