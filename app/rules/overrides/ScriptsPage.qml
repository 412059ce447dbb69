import QtQuick
import QtQuick.Controls
import Brindlewave

// The override scripts: one card per script, one selected at most; "Add"
// or "Edit" opens the code editor, the delete action removes the selected
// script. Back clears a selection before it leaves.
TitledPage {
    id: page
    objectName: "scriptsPage"

    property var model: null
    property string sheetKind
    property var sheet: null
    // The editor shown for the model's current session.
    property var editor: null
    property var opening: null

    readonly property bool selecting: model !== null && model.hasSelection

    title: (L10n.revision, L10n.tr("script"))
    scrollBody: list

    function interceptBack() {
        return model !== null && model.handleBack()
    }

    Component.onCompleted: if (model) model.setShown(true)
    Component.onDestruction: if (model) model.setShown(false)

    actions: [
        AppIconButton {
            objectName: "deleteScriptButton"
            visible: page.selecting
            glyph: "delete"
            iconColor: AppColors.onSecondaryContainer
            background: Rectangle { radius: 20; color: AppColors.secondaryContainer }
            onClicked: page.model.deleteSelected()
        },
        Item { visible: page.selecting; implicitWidth: 2; implicitHeight: 1 },
        OverridePillButton {
            objectName: page.selecting ? "editScriptButton" : "addScriptButton"
            filled: page.selecting
            text: (L10n.revision, L10n.tr(page.selecting ? "edit" : "add"))
            onClicked: page.model.openEditor(page.selecting)
        },
        Item { implicitWidth: 8; implicitHeight: 1 }
    ]

    ListView {
        id: list
        objectName: "scriptsList"
        anchors.fill: parent
        visible: page.model !== null && page.model.count > 0
        topMargin: 16
        bottomMargin: 16
        clip: true
        model: page.model ? page.model.scripts : []
        ScrollBar.vertical: CommonScrollBar {}
        delegate: SelectableItemCard {
            required property var modelData
            objectName: "scriptItem_" + modelData.id
            width: list.width
            title: modelData.label
            selected: modelData.selected
            maximumLineCount: 3
            onTapped: page.model.select(modelData.id)
            onSelectToggled: page.model.select(modelData.id)
        }
    }
    EmptyStateView {
        objectName: "scriptsEmpty"
        anchors.fill: parent
        visible: page.model !== null && page.model.count === 0
        kind: "script"
        label: (L10n.revision, L10n.text("nullTip", L10n.tr("script")))
    }

    Connections {
        target: page.model
        function onEditorRequested(title, text) {
            page.opening = { title: title, text: text }
            page.editor = Sheets.showAdaptiveSheet(editorComponent, page, () => { if (page) page.editor = null })
        }
        function onSaved() {
            if (page.editor)
                page.editor.close()
        }
        function onNameRequested() {
            const root = PageText.windowContentOf(page)
            if (!root) {
                page.model.nameGiven(undefined)
                return
            }
            const dialog = nameDialog.createObject(root)
            dialog.answered.connect(value => page.model.nameGiven(value))
            dialog.open()
        }
    }

    Component {
        id: editorComponent
        CodeEditorPage {
            objectName: "scriptEditor"
            property string sheetKind
            languages: ["javascript"]
            titleEditable: true
            importMenu: true
            saveHandler: (p, title, text) => page.model.save(title, text)
            leaveCheck: (p, title, text) => page.model.mayLeave(title, text)
            Component.onCompleted: {
                initialTitle = page.opening ? page.opening.title : ""
                content = page.opening ? page.opening.text : ""
            }
        }
    }
    Component {
        id: nameDialog
        InputDialog {
            objectName: "scriptNameDialog"
            title: (L10n.revision, L10n.tr("save"))
            value: ""
            hintText: (L10n.revision, L10n.tr("pleaseEnterScriptName"))
            autovalidateMode: "always"
            validator: text => { const m = page.model.validateScriptName(text); return m === "" ? undefined : m }
            onClosed: Qt.callLater(() => destroy())
        }
    }
}
