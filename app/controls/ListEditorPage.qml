import Brindlewave

// Edits an ordered list of texts; `result` is the list.
CollectionEditorPage {
    objectName: "listEditorPage"
}
