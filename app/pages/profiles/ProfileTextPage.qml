import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// A profile's YAML as a full page: read-only for the preview; for the edit
// page the core checks the text before the page closes with it.
TitledPageScaffold {
    id: textPage
    objectName: "profileTextPage"

    property string sheetKind
    property var sheet: null
    property alias text: area.text
    property string original
    property bool readOnly: true
    property EditProfileModel editModel: null

    function accept() {
        editModel.validateEditorText(area.text)
    }
    function finishWith(value) {
        if (value !== undefined && editModel)
            editModel.acceptEditorText(value)
        if (sheet)
            sheet.finish(value)
    }
    // The leave check of the editor.
    function requestLeave() {
        if (readOnly || area.text === original) {
            finishWith(undefined)
            return
        }
        const root = PageText.windowContentOf(textPage)
        const shown = question.createObject(root, { title: textPage.title, message: L10n.tr("hasCacheChange") })
        shown.answered.connect(ok => { if (ok === true) textPage.accept(); else textPage.finishWith(undefined) })
        shown.open()
    }

    // The navigator's back request: changed text asks first.
    function interceptBack() {
        if (readOnly || area.text === original)
            return false
        requestLeave()
        return true
    }

    actions: [
        AppIconButton {
            objectName: "editorSaveButton"
            visible: !textPage.readOnly
            glyph: "check"
            onClicked: textPage.accept()
        }
    ]

    Connections {
        target: textPage.editModel
        function onEditorVerdict(message) {
            if (message === "") {
                textPage.finishWith(area.text)
                return
            }
            const root = PageText.windowContentOf(textPage)
            question.createObject(root, { title: L10n.tr("tip"), message: message, cancelable: false }).open()
        }
    }

    ScrollView {
        anchors.fill: parent
        anchors.margins: 8
        TextArea {
            id: area
            objectName: "profileTextArea"
            readOnly: textPage.readOnly
            textFormat: TextEdit.PlainText
            font.family: "JetBrainsMono"
            font.pixelSize: 13
            wrapMode: TextEdit.NoWrap
            selectByMouse: true
        }
    }

    Component {
        id: question
        CommonDialog { onClosed: Qt.callLater(() => destroy()) }
    }
}
