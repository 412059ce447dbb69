import Brindlewave

// Edits a map of texts; `result` is its entries in row order, [{ key, value }].
CollectionEditorPage {
    objectName: "keyValueEditorPage"
}
