import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// One profile's name, URL, automatic update and file. Save checks the form
// first; going back with pending file content asks whether to save it.
TitledPageScaffold {
    id: editPage
    objectName: "editProfilePage"

    property EditProfileModel editModel: null
    property Component textPage: null
    property string sheetKind
    property var sheet: null
    property bool leaving: false

    title: (L10n.revision, L10n.tr("edit") + L10n.tr("profile"))

    function close() {
        leaving = true
        if (sheet)
            sheet.finish(undefined)
    }
    // The leave check: pending content asks first.
    function requestLeave() {
        if (!editModel || !editModel.pending) {
            close()
            return
        }
        const root = PageText.windowContentOf(editPage)
        const shown = question.createObject(root, { message: L10n.tr("fileIsUpdate") })
        shown.answered.connect(ok => { if (ok === true) editPage.save(); else editPage.close() })
        shown.open()
    }
    // The navigator's back request: pending content asks first.
    function interceptBack() {
        if (leaving || !editModel || !editModel.pending)
            return false
        requestLeave()
        return true
    }
    function save() {
        const errors = editModel.check(nameField.text, urlField.text, autoSwitch.checked, intervalField.text)
        nameField.errorText = errors.name
        urlField.errorText = errors.url
        intervalField.errorText = errors.interval
        if (errors.name || (urlRow.visible && errors.url) || (intervalField.visible && errors.interval))
            return
        editModel.save(nameField.text, urlField.text, autoSwitch.checked, intervalField.text)
    }

    Connections {
        target: editPage.editModel
        function onCloseRequested() { editPage.close() }
        function onEditorRequested(title, text) {
            if (!editPage.textPage)
                return
            editPage.opening = { title: title, text: text, readOnly: false, editModel: editPage.editModel }
            Sheets.showAdaptiveSheet(editorHolder, editPage, null)
        }
    }
    property var opening: null
    Component {
        id: editorHolder
        ProfileTextPage {
            Component.onCompleted: {
                const o = editPage.opening
                initialTitle = o.title
                content = o.text
                editModel = o.editModel
            }
        }
    }

    floatingActionButton: PageFloatingButton {
        objectName: "saveProfileButton"
        glyph: "save"
        label: (L10n.revision, L10n.tr("save"))
        onTriggered: editPage.save()
    }

    Flickable {
        anchors.fill: parent
        contentHeight: form.implicitHeight + 32
        clip: true
        ColumnLayout {
            id: form
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 24
            FormTextField {
                id: nameField
                objectName: "nameField"
                Layout.fillWidth: true
                label: (L10n.revision, L10n.tr("name"))
                text: editPage.editModel ? editPage.editModel.name : ""
                maxLines: 1
            }
            ColumnLayout {
                id: urlRow
                visible: editPage.editModel !== null && editPage.editModel.hasUrl
                Layout.fillWidth: true
                spacing: 24
                FormTextField {
                    id: urlField
                    objectName: "urlField"
                    Layout.fillWidth: true
                    label: (L10n.revision, L10n.tr("url"))
                    text: editPage.editModel ? editPage.editModel.url : ""
                    urlInput: true
                    maxLines: 5
                }
                RowLayout {
                    Layout.fillWidth: true
                    Label { Layout.fillWidth: true; text: (L10n.revision, L10n.tr("autoUpdate")); color: AppColors.onSurface }
                    Switch {
                        id: autoSwitch
                        objectName: "autoUpdateSwitch"
                        checked: editPage.editModel ? editPage.editModel.autoUpdate : false
                    }
                }
                FormTextField {
                    id: intervalField
                    objectName: "intervalField"
                    visible: autoSwitch.checked
                    Layout.fillWidth: true
                    label: (L10n.revision, L10n.tr("autoUpdateInterval"))
                    text: editPage.editModel ? editPage.editModel.interval : ""
                    maxLines: 1
                }
            }
            ColumnLayout {
                objectName: "fileRow"
                visible: editPage.editModel !== null && editPage.editModel.hasFileInfo
                Layout.fillWidth: true
                spacing: 4
                Label { text: (L10n.revision, L10n.tr("profile")); color: AppColors.onSurface; font.pixelSize: 16 }
                Label {
                    objectName: "fileInfoText"
                    text: editPage.editModel ? editPage.editModel.fileInfoText : ""
                    color: AppColors.onSurfaceVariant
                    font.pixelSize: 12
                }
                RowLayout {
                    spacing: 8
                    Button {
                        objectName: "editFileButton"
                        text: (L10n.revision, L10n.tr("edit"))
                        onClicked: editPage.editModel.edit()
                    }
                    Button {
                        objectName: "uploadFileButton"
                        text: (L10n.revision, L10n.tr("upload"))
                        onClicked: editPage.editModel.upload()
                    }
                }
            }
        }
    }

    Component {
        id: question
        CommonDialog {
            title: (L10n.revision, L10n.tr("tip"))
            onClosed: Qt.callLater(() => destroy())
        }
    }
}
