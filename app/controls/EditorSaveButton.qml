import QtQuick
import Brindlewave

// The code editor's save button: enabled only while the title or the content
// differs from what the page was opened with; a press hands both on.
AppIconButton {
    id: button

    property string title
    property string content
    property string initialTitle
    property string initialContent
    signal save(string title, string content)

    objectName: "editorSaveButton"
    glyph: "save"
    enabled: title !== initialTitle || content !== initialContent
    onClicked: button.save(title, content)
}
