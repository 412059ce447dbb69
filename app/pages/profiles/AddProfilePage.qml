import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The three ways to add a profile: a QR code image, a file, or a URL.
TitledPageScaffold {
    id: addPage
    objectName: "addProfilePage"

    property ProfilesPageModel model: null
    property string sheetKind
    property var sheet: null

    title: (L10n.revision, L10n.tr("add") + L10n.tr("profile"))

    function close() {
        if (sheet)
            sheet.finish(undefined)
    }

    Connections {
        target: addPage.model
        function onShowProfilesRequested() { addPage.close() }
    }

    Column {
        anchors.fill: parent
        topPadding: 8
        Repeater {
            model: [["qrcode", "qr_code", "qrcodeDesc"], ["file", "upload_file", "fileDesc"], ["url", "cloud_download", "urlDesc"]]
            delegate: ItemDelegate {
                required property var modelData
                objectName: "addBy_" + modelData[0]
                width: parent.width
                contentItem: RowLayout {
                    spacing: 16
                    Label {
                        text: modelData[1]
                        font.family: "Material Icons"
                        font.pixelSize: 24
                        color: AppColors.onSurfaceVariant
                    }
                    ColumnLayout {
                        spacing: 2
                        Layout.fillWidth: true
                        Label { text: (L10n.revision, L10n.tr(modelData[0])); color: AppColors.onSurface; font.pixelSize: 16 }
                        Label { text: (L10n.revision, L10n.tr(modelData[2])); color: AppColors.onSurfaceVariant; font.pixelSize: 13; Layout.fillWidth: true; wrapMode: Text.Wrap }
                    }
                }
                onClicked: addPage.choose(modelData[0])
            }
        }
    }

    function choose(kind) {
        if (!model)
            return
        if (kind === "qrcode")
            model.importFromQr()
        else if (kind === "file")
            model.importFromFile()
        else
            openUrlDialog()
    }

    function openUrlDialog() {
        const root = PageText.windowContentOf(addPage)
        if (!root)
            return
        const shown = urlDialog.createObject(root)
        shown.answered.connect(result => {
            if (typeof result === "string" && addPage.model)
                addPage.model.importFromUrl(result)
        })
        shown.closed.connect(() => Qt.callLater(() => { if (shown && typeof shown.destroy === "function") shown.destroy() }))
        shown.open()
    }

    Component {
        id: urlDialog
        InputDialog {
            objectName: "importUrlDialog"
            title: (L10n.revision, L10n.tr("importFromURL"))
            value: ""
            labelText: (L10n.revision, L10n.tr("url"))
            autovalidateMode: "onUserInteraction"
            validator: text => addPage.model ? (addPage.model.urlError(text) || null) : null
        }
    }
}
