import QtQuick
import QtQuick.Controls
import Brindlewave

// A profile's YAML in the code editor: read-only for the preview; for the
// edit page the core checks the text before the page closes with it, and
// leaving with changes asks first.
CodeEditorPage {
    id: textPage
    objectName: "profileTextPage"

    property string sheetKind
    property EditProfileModel editModel: null

    languages: ["yaml"]
    saveHandler: editModel ? function(page, title, text) { textPage.accept(text) } : null
    leaveCheck: editModel ? function(page, title, text) { return textPage.askLeave(text) } : null

    function accept(text) {
        pendingText = text
        editModel.validateEditorText(text)
    }
    property string pendingText
    function finishWith(value) {
        if (value !== undefined && editModel)
            editModel.acceptEditorText(value)
        if (sheet)
            sheet.finish(value)
        else if (StackView.view)
            StackView.view.pop()
    }
    // Unchanged text leaves at once; changed text asks whether to keep it.
    function askLeave(text) {
        if (text === content)
            return true
        return {
            then: function(done) {
                const root = PageText.windowContentOf(textPage)
                const shown = question.createObject(root, { title: textPage.titleText,
                                                            message: L10n.tr("hasCacheChange") })
                shown.answered.connect(ok => {
                    if (ok === true)
                        textPage.accept(text)
                    else
                        done(true)
                })
                shown.open()
            }
        }
    }

    Connections {
        target: textPage.editModel
        function onEditorVerdict(message) {
            if (message === "") {
                textPage.finishWith(textPage.pendingText)
                return
            }
            const root = PageText.windowContentOf(textPage)
            question.createObject(root, { title: L10n.tr("tip"), message: message, cancelable: false }).open()
        }
    }

    Component {
        id: question
        CommonDialog { onClosed: Qt.callLater(() => destroy()) }
    }
}
