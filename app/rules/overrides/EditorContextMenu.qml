import QtQuick
import QtQuick.Controls
import QtQml.Models
import Brindlewave

// The code editor's right-click menu: Copy and Cut while something is
// selected, Paste unless read-only, Select all while the selection is not
// already the whole text. With nothing to offer it stays closed.
Menu {
    id: menu
    objectName: "editorContextMenu"

    required property Item editor
    property bool readOnly: false

    readonly property bool hasSelection: editor.selectedText.length > 0
    readonly property var entries: {
        const list = []
        if (hasSelection)
            list.push("copy")
        if (!readOnly)
            list.push("paste")
        if (hasSelection && !readOnly)
            list.push("cut")
        if (hasSelection && editor.selectedText.length < editor.length)
            list.push("selectAll")
        return list
    }

    function popupAt(x, y) {
        if (entries.length === 0)
            return
        popup(editor, x, y)
    }
    function run(entry) {
        switch (entry) {
        case "copy": editor.copy(); break
        case "paste": editor.paste(); break
        case "cut": editor.cut(); break
        case "selectAll": editor.selectAll(); break
        }
        close()
    }

    // A selection that went empty closes the open menu.
    onHasSelectionChanged: if (visible && !hasSelection) close()

    Instantiator {
        model: menu.entries
        delegate: MenuItem {
            required property string modelData
            objectName: "editorMenu_" + modelData
            text: (L10n.revision, L10n.tr(modelData))
            onTriggered: menu.run(modelData)
        }
        onObjectAdded: (index, object) => menu.insertItem(index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
}
