import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// How one profile's configuration is overridden: the mode, then in standard
// mode the profile's added rules, in script mode the script chooser. "Preview"
// shows the configuration the profile would run with, read-only.
//
// The mode chooser and the script chooser are Components the page is given
// (each item gets `profileId`, `pageModel` and `openScriptsPage`); until
// then the page uses plain ones of its own.
TitledPage {
    id: page
    objectName: "overridePage"

    property var model: null
    property string sheetKind
    property var sheet: null
    property Component modeSection: plainModeSection
    property Component scriptSection: plainScriptSection
    // Opens the sheet that switches global rules off for the profile.
    property var openGlobalRulesControl: null
    property var opening: null

    readonly property bool scriptMode: model !== null && model.mode === "script"

    title: (L10n.revision, L10n.tr("override"))
    scrollBody: flick

    function interceptBack() {
        return model !== null && !scriptMode && model.addedRules.handleBack()
    }
    function openScriptsPage() {
        const scripts = model ? model.scriptsModel() : null
        if (!scripts)
            return
        opening = scripts
        Sheets.showAdaptiveSheet(scriptsPageComponent, page, null)
    }

    onModelChanged: if (model) model.setShown(true)
    Component.onDestruction: if (model) model.setShown(false)

    actions: [
        OverridePillButton {
            objectName: "previewButton"
            filled: true
            text: (L10n.revision, L10n.tr("preview"))
            onClicked: page.model.preview()
        },
        Item { implicitWidth: 8; implicitHeight: 1 }
    ]

    Flickable {
        id: flick
        objectName: "overrideList"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 16
        clip: true
        ScrollBar.vertical: CommonScrollBar {}
        ColumnLayout {
            id: column
            width: flick.width
            spacing: 0
            Loader {
                objectName: "overrideModeLoader"
                Layout.fillWidth: true
                sourceComponent: page.model ? page.modeSection : null
                onLoaded: { item.profileId = page.model.profileId; item.pageModel = page.model; item.openScriptsPage = page.openScriptsPage }
            }
            AddedRulesSection {
                Layout.fillWidth: true
                visible: page.model !== null && !page.scriptMode
                model: page.model ? page.model.addedRules : null
                openGlobalRulesControl: page.openGlobalRulesControl
            }
            Loader {
                objectName: "overrideScriptLoader"
                Layout.fillWidth: true
                active: page.scriptMode
                sourceComponent: page.scriptSection
                onLoaded: { item.profileId = page.model.profileId; item.pageModel = page.model; item.openScriptsPage = page.openScriptsPage }
            }
        }
    }

    Connections {
        target: page.model
        function onPreviewReady(title, yaml) {
            page.opening = { title: title, text: yaml }
            Sheets.showAdaptiveSheet(previewComponent, page, null)
        }
    }

    Component {
        id: previewComponent
        CodeEditorPage {
            objectName: "overridePreview"
            property string sheetKind
            languages: ["yaml"]
            Component.onCompleted: {
                initialTitle = page.opening.title
                content = page.opening.text
            }
        }
    }
    Component {
        id: scriptsPageComponent
        ScriptsPage { Component.onCompleted: model = page.opening }
    }

    Component {
        id: plainModeSection
        ColumnLayout {
            id: modes
            property string profileId
            property var pageModel: null
            property var openScriptsPage: null
            readonly property string mode: pageModel ? pageModel.mode : "standard"
            spacing: 0
            SettingsSectionHeader { Layout.fillWidth: true; title: (L10n.revision, L10n.tr("overrideMode")) }
            RowLayout {
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                spacing: 16
                Repeater {
                    model: ["standard", "script"]
                    delegate: CommonCard {
                        required property string modelData
                        objectName: "overrideMode_" + modelData
                        type: "plain"
                        radius: 18
                        selected: modes.mode === modelData
                        onClicked: modes.pageModel.setMode(modelData)
                        Text {
                            padding: 16
                            text: (L10n.revision, L10n.tr(modelData))
                            textFormat: Text.PlainText
                            font.pixelSize: 14 * Style.textScale
                            color: AppColors.onSurface
                        }
                    }
                }
            }
            Text {
                Layout.fillWidth: true
                Layout.topMargin: 12
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                text: (L10n.revision, L10n.tr(modes.mode === "script" ? "scriptModeDesc" : "standardModeDesc"))
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12 * Style.textScale
                color: AppColors.onSurfaceVariant
            }
        }
    }
    Component {
        id: plainScriptSection
        ColumnLayout {
            id: scripts
            property string profileId
            property var pageModel: null
            property var openScriptsPage: null
            spacing: 0
            Item { implicitHeight: 24 }
            SettingsSectionHeader { Layout.fillWidth: true; title: (L10n.revision, L10n.tr("overrideScript")) }
            Item { implicitHeight: 8 }
            CommonCard {
                objectName: "goToConfigureScript"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                radius: 18
                onClicked: if (typeof scripts.openScriptsPage === "function") scripts.openScriptsPage()
                RowLayout {
                    width: parent ? parent.width : 0
                    Text {
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        Layout.topMargin: 18
                        Layout.bottomMargin: 18
                        text: (L10n.revision, L10n.tr("goToConfigureScript"))
                        textFormat: Text.PlainText
                        font.pixelSize: 14 * Style.textScale
                        color: AppColors.onSurface
                    }
                    Text {
                        Layout.rightMargin: 16
                        text: "arrow_forward"
                        font.family: "Material Icons"
                        font.pixelSize: 24
                        color: AppColors.onSurfaceVariant
                    }
                }
            }
        }
    }
}
