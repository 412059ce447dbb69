import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// How one profile's configuration is overridden: the mode, then in standard
// mode the profile's added rules, in script mode the script chooser. "Preview"
// shows the configuration the profile would run with, read-only.
//
// The mode chooser and the script chooser are Components (each item gets
// `profileId`, `pageModel` and `openScriptsPage`); a host may give others.
TitledPage {
    id: page
    objectName: "overridePage"

    property var model: null
    property string sheetKind
    property var sheet: null
    property Component modeSection: defaultModeSection
    property Component scriptSection: defaultScriptSection
    // Opens the sheet that switches global rules off for the profile.
    property var openGlobalRulesControl: function() { page.openGlobalRulesSheet() }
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

    function openGlobalRulesSheet() {
        if (!model)
            return
        opening = model.sections
        Sheets.showAdaptiveSheet(globalRulesSheetComponent, page, null)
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
        id: globalRulesSheetComponent
        GlobalRulesSheet { Component.onCompleted: model = page.opening }
    }
    Component { id: defaultModeSection; OverrideModeSection {} }
    Component { id: defaultScriptSection; OverrideScriptSection {} }
}
