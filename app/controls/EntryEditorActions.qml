import QtQuick
import QtQuick.Controls
import Brindlewave

// The add, edit and reset actions of the list and key/value editor pages,
// over the page's EntryEditorModel. The dialogs open over the window of
// `context` (this item unless given).
Item {
    id: actions
    objectName: "entryEditorActions"

    property EntryEditorModel editor: null
    property Item context: actions
    // The dialog open now, if any.
    property var shownDialog: null

    function openDialog(props, answer) {
        const root = PageText.windowContentOf(context)
        if (!root || !editor)
            return null
        const shown = dialog.createObject(root, props)
        shown.answered.connect(answer)
        shown.closed.connect(() => {
            if (actions.shownDialog === shown)
                actions.shownDialog = null
            Qt.callLater(() => { if (shown && typeof shown.destroy === "function") shown.destroy() })
        })
        shownDialog = shown
        shown.open()
        return shown
    }

    // One text item: edits the one at `index`, or adds one when it is -1.
    function addKeyValueItem(index) {
        const editing = index !== undefined && index !== null && index >= 0
        const m = editor
        return openDialog({
            title: (L10n.revision, L10n.tr(editing ? "edit" : "add")),
            valueField: {
                label: L10n.tr("value"),
                value: editing ? String(m.items[index]) : "",
                validator: text => m.itemConflict(text, editing ? index : -1) || null
            }
        }, result => { if (typeof result === "string") m.putItem(editing ? index : -1, result) })
    }

    // One key and value: edits the entry keyed `key`, or adds one when it is
    // none.
    function editKeyValueItem(key) {
        const editing = key !== undefined && key !== null
        const m = editor
        let value = ""
        if (editing)
            for (const entry of m.items)
                if (entry[0] === key)
                    value = entry[1]
        return openDialog({
            title: (L10n.revision, L10n.tr(editing ? "edit" : "add")),
            keyField: {
                label: L10n.tr("key"),
                value: editing ? key : "",
                validator: text => m.keyConflict(text, editing ? key : null) || null
            },
            valueField: { label: L10n.tr("value"), value: value }
        }, result => { if (Array.isArray(result)) m.putEntry(editing ? key : null, result[0], result[1]) })
    }

    function confirmResetPageChanges() {
        if (editor)
            editor.confirmReset()
    }

    Component { id: dialog; KeyValueDialog {} }
}
