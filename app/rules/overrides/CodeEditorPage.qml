import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// The one full-page text editor: an editable title, the code with its
// colours, line numbers and folds, find, undo and redo, imports from an
// address or a file, and a save action. It knows nothing of scripts or
// profiles: the caller gives the texts and the two handlers. Without a save
// handler the page is read-only.
TitledPageScaffold {
    id: page
    objectName: "codeEditorPage"

    property string initialTitle
    property string content
    // "yaml", "javascript", "json".
    property var languages: []
    property bool importMenu: false
    property bool titleEditable: false
    // (page, title, text); optional.
    property var saveHandler: null
    // (page, title, text) -> bool or a promise-like { then }; optional.
    property var leaveCheck: null
    // The sheet that shows the page, when one does: finish() closes it.
    property var sheet: null

    readonly property bool readOnly: typeof saveHandler !== "function"
    readonly property bool narrow: width < 600
    readonly property bool changed: editor.text !== content || titleField.text !== initialTitle
    property alias text: editor.text
    property alias titleText: titleField.text
    property alias findController: finder

    function close() {
        if (sheet)
            sheet.finish(undefined)
        else if (StackView.view)
            StackView.view.pop()
    }
    function requestLeave() {
        if (typeof leaveCheck !== "function") {
            close()
            return
        }
        const answer = leaveCheck(page, titleField.text, editor.text)
        if (answer && typeof answer.then === "function")
            answer.then(ok => { if (ok === true && page.visible) page.close() })
        else if (answer === true)
            close()
    }
    // The navigator's back request.
    function interceptBack() {
        if (typeof leaveCheck !== "function")
            return false
        requestLeave()
        return true
    }
    function save() {
        if (!readOnly)
            saveHandler(page, titleField.text, editor.text)
    }
    // Replaces the whole text as one undo step; the caret goes to the start.
    function replaceText(text) {
        lines.replaceText(text)
        editor.cursorPosition = 0
    }
    function openSearch() {
        // A match may sit in a fold: searching shows the whole text.
        folds.unfoldAll()
        finder.start(editor.selectedText)
        finder.setText(editor.text)
        findPanel.searchField.forceActiveFocus()
        selectCurrentMatch()
    }
    function selectCurrentMatch() {
        if (finder.currentIndex < 0)
            return
        folds.unfoldAll()
        editor.select(finder.currentStart, finder.currentStart + finder.currentLength)
        const r = editor.positionToRectangle(finder.currentStart)
        if (r.y < flick.contentY || r.y + r.height > flick.contentY + flick.height)
            flick.contentY = Math.max(0, Math.min(r.y - flick.height / 3, flick.contentHeight - flick.height))
    }
    function showNotice(message) {
        Sheets.showSnackBar(message, page, 3000)
    }

    CodeFindController { id: finder }
    CodeEditorDocument {
        id: lines
        document: editor.textDocument
    }
    CodeHighlighter {
        id: highlighter
        document: editor.textDocument
        languages: page.languages
    }
    // While a fold is closed the editor shows this read-only projection;
    // the text itself stays whole in the editor.
    CodeFoldView {
        id: folds
        objectName: "codeFoldView"
        text: editor.text
        language: highlighter.activeLanguage
    }
    CodeHighlighter {
        document: foldedView.textDocument
        languages: page.languages
    }
    CodeEditorImports {
        id: imports
        objectName: "codeEditorImports"
        onImported: text => page.replaceText(text)
        onFailed: message => page.showNotice(message)
    }
    Connections {
        target: editor
        function onTextChanged() { if (finder.active) finder.setText(editor.text) }
    }

    appBar: Rectangle {
        // The scaffold gives the bar its place, not its width.
        width: parent ? parent.width : 0
        height: 56
        color: AppColors.surface
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 8
            spacing: 4
            AppIconButton {
                objectName: "codeEditorBack"
                visible: page.sheet !== null || (page.StackView.view !== null && page.StackView.index > 0)
                glyph: "arrow_back"
                onClicked: page.interceptBack() || page.close()
            }
            TextField {
                id: titleField
                objectName: "codeEditorTitle"
                Layout.fillWidth: true
                text: page.initialTitle
                enabled: page.titleEditable
                placeholderText: (L10n.revision, L10n.tr("unnamed"))
                font.pixelSize: 22
                background: Item {}
                color: AppColors.onSurface
            }
            AppIconButton {
                objectName: "codeEditorSave"
                visible: !page.readOnly
                enabled: page.changed
                glyph: "save"
                onClicked: page.save()
            }
            CornerPopupAnchor {
                id: menuAnchor
                objectName: "codeEditorMenuAnchor"
                implicitWidth: 40
                implicitHeight: 40
                popup: Component {
                    ActionMenuCard { items: page.menuItems() }
                }
                AppIconButton {
                    objectName: "codeEditorMenu"
                    anchors.fill: parent
                    glyph: "more_vert"
                    onClicked: menuAnchor.open()
                }
            }
        }
    }

    // The menu's rows as it opens: undo and redo only act while there is
    // something to undo or redo; the import group only where imports are offered.
    function menuItems() {
        const row = (key, on) => ({
            objectName: "codeMenu_" + key, label: L10n.tr(key),
            onPressed: on ? () => page.choose(key) : undefined
        })
        const items = [row("search", true), row("undo", editor.canUndo), row("redo", editor.canRedo)]
        if (page.importMenu && !page.readOnly)
            items.push({ objectName: "codeMenu_externalFetch", label: L10n.tr("externalFetch"),
                         subItems: [row("importUrl", true), row("importFile", true)] })
        return items
    }

    function choose(action) {
        menuAnchor.close()
        switch (action) {
        case "search": openSearch(); break
        case "undo": editor.undo(); break
        case "redo": editor.redo(); break
        case "importUrl": {
            const root = PageText.windowContentOf(page)
            const dialog = urlDialog.createObject(root)
            dialog.answered.connect(value => {
                if (typeof value === "string" && value.length > 0)
                    imports.importUrl(value)
            })
            dialog.open()
            break
        }
        case "importFile": imports.importFile(); break
        }
    }

    Component {
        id: urlDialog
        InputDialog {
            title: (L10n.revision, L10n.tr("import"))
            labelText: (L10n.revision, L10n.tr("url"))
            value: ""
            autovalidateMode: "always"
            validator: text => { const m = imports.validateUrl(text); return m === "" ? undefined : m }
            onClosed: Qt.callLater(() => destroy())
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        CodeFindPanel {
            id: findPanel
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 16
            find: finder
            narrow: page.narrow
            visible: finder.active
            onMoveTo: page.selectCurrentMatch()
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.fillHeight: true
            color: "#FAFAFA"
            clip: true

            Flickable {
                id: flick
                objectName: "codeEditorFlick"
                anchors.fill: parent
                anchors.rightMargin: 16
                readonly property Item shownText: folds.folded ? foldedView : editor
                contentWidth: gutter.width + shownText.implicitWidth
                contentHeight: Math.max(shownText.implicitHeight, height)
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: CommonScrollBar {}
                ScrollBar.horizontal: ScrollBar {}

                Item {
                    id: gutter
                    objectName: "codeEditorGutter"
                    width: numbers.width + 12 + 20
                    height: flick.shownText.height
                    Text {
                        id: numbers
                        objectName: "codeEditorLineNumbers"
                        x: 6
                        y: editor.topPadding
                        text: folds.folded ? folds.gutterText : lines.gutterText
                        font: editor.font
                        color: "#9D9D9F"
                        horizontalAlignment: Text.AlignRight
                        width: Math.max(implicitWidth, fontMetrics.advanceWidth("0") * String(lines.lineCount).length)
                    }
                    FontMetrics { id: fontMetrics; font: editor.font }
                    // The fold column: a mark on each line a fold starts on.
                    Repeater {
                        model: folds.markers
                        delegate: Item {
                            required property var modelData
                            objectName: "foldMarker_" + modelData.line
                            x: numbers.x + numbers.width + 6
                            y: numbers.y + modelData.row * (numbers.lineCount > 0 ? numbers.contentHeight / numbers.lineCount : fontMetrics.lineSpacing)
                            width: 20
                            height: fontMetrics.lineSpacing
                            Text {
                                anchors.centerIn: parent
                                text: modelData.folded ? "chevron_right" : "expand_more"
                                font.family: "Material Icons"
                                font.pixelSize: 16
                                color: "#9D9D9F"
                            }
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: folds.toggle(modelData.line)
                            }
                        }
                    }
                }

                TextEdit {
                    id: foldedView
                    objectName: "codeEditorFolded"
                    visible: folds.folded
                    x: gutter.width
                    width: Math.max(implicitWidth, flick.width - gutter.width)
                    text: folds.shownText
                    readOnly: true
                    selectByMouse: true
                    persistentSelection: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.NoWrap
                    font: editor.font
                    color: editor.color
                    selectionColor: editor.selectionColor
                    selectedTextColor: editor.selectedTextColor
                    topPadding: editor.topPadding
                    bottomPadding: editor.bottomPadding
                    leftPadding: editor.leftPadding
                    // A copy takes the hidden lines with it.
                    Keys.onPressed: event => {
                        if (event.matches(StandardKey.Copy)) {
                            folds.copyBetween(selectionStart, selectionEnd)
                            event.accepted = true
                        }
                    }
                }

                TextEdit {
                    id: editor
                    objectName: "codeEditorText"
                    visible: !folds.folded
                    x: gutter.width
                    width: Math.max(implicitWidth, flick.width - gutter.width)
                    text: page.content
                    readOnly: page.readOnly
                    activeFocusOnPress: !page.readOnly
                    focus: !page.readOnly
                    selectByMouse: true
                    persistentSelection: true
                    textFormat: TextEdit.PlainText
                    wrapMode: TextEdit.NoWrap
                    font.family: "JetBrainsMono"
                    font.pixelSize: 16
                    color: "#383A42"
                    selectionColor: "#D0D0D8"
                    selectedTextColor: "#383A42"
                    topPadding: 8
                    bottomPadding: 8
                    leftPadding: 4
                    onCursorRectangleChanged: {
                        const r = cursorRectangle
                        if (r.y < flick.contentY)
                            flick.contentY = r.y
                        else if (r.y + r.height > flick.contentY + flick.height)
                            flick.contentY = r.y + r.height - flick.height
                    }
                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: (point) => contextMenu.popupAt(point.position.x, point.position.y)
                    }
                    EditorContextMenu {
                        id: contextMenu
                        editor: editor
                        readOnly: page.readOnly
                    }
                }
            }
        }
    }
}
