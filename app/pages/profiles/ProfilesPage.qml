import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The home scaffold's profiles page. Signed out it manages every stored
// profile; signed in it shows the account's service profile alone and its one
// action fetches the account's subscription again.
TitledPageScaffold {
    id: page
    objectName: "page_profiles"

    property string label: "profiles"
    property ProfilesPageModel model: null
    // The override page of a profile: a Component whose item takes its
    // model from `opening` when it is made.
    property Component overridePage: overridePageComponent

    title: (L10n.revision, L10n.tr("profiles"))
    isLoading: model ? model.loading : false
    scrollBody: model && model.body === "grid" ? grid : null

    Component.onCompleted: if (model) model.refresh()

    actions: [
        AppIconButton {
            objectName: "syncAllButton"
            visible: page.model !== null && (page.model.showSyncAll || page.model.showAccountSync)
            glyph: "sync"
            onClicked: page.model.showSyncAll ? page.model.syncAll() : page.model.refreshAccount()
        },
        AppIconButton {
            objectName: "sortButton"
            visible: page.model !== null && page.model.showSort
            glyph: "sort"
            font.pixelSize: 26
            onClicked: page.openSort()
        }
    ]

    floatingActionButton: PageFloatingButton {
        objectName: "addProfileButton"
        visible: page.model !== null && page.model.showAdd
        glyph: "add"
        label: (L10n.revision, L10n.tr("addProfile"))
        onTriggered: page.openAdd()
    }

    function openAdd() {
        Sheets.showExtendPage(addPage, page, {}, null)
    }
    function openSort() {
        model.openSort()
        Sheets.showSheet(sortSheet, page, {}, null)
    }
    // What the next page opened takes when it is made.
    property var opening: null
    function openEdit(id) {
        const edit = model.editModel(id)
        if (!edit)
            return
        opening = edit
        Sheets.showExtendPage(editPage, page, {}, null)
    }

    function openOverride(id) {
        const override = page.overridePage ? model.overrideModel(id) : null
        if (!override)
            return
        opening = override
        Sheets.showAdaptiveSheet(page.overridePage, page, null)
    }

    EmptyStateView {
        objectName: "profilesEmpty"
        anchors.fill: parent
        visible: page.model !== null && page.model.body === "empty"
        label: page.model ? page.model.emptyText : ""
    }

    Flickable {
        id: grid
        objectName: "profiles"
        anchors.fill: parent
        visible: page.model !== null && page.model.body === "grid"
        contentWidth: width
        contentHeight: layout.height + 16 + 88
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnGridLayout {
            id: layout
            x: 16
            y: 16
            width: grid.width - 32
            crossAxisCount: page.model ? page.model.columns : 1
            mainAxisSpacing: 14
            crossAxisSpacing: 14
            Repeater {
                model: page.model ? page.model.cards : []
                delegate: ProfileItem {
                    required property var modelData
                    entry: modelData
                    model: page.model
                    onPageRequested: (kind, id) => {
                        if (kind === "edit")
                            page.openEdit(id)
                        else if (kind === "override")
                            page.openOverride(id)
                    }
                }
            }
        }
    }

    Connections {
        target: page.model
        function onPreviewReady(title, yaml) {
            page.opening = { title: title, text: yaml, readOnly: true }
            Sheets.showAdaptiveSheet(textPageComponent, page, null)
        }
        function onSnackBarRequested(text) { Sheets.showAppSnackBar(text, page) }
        function onSyncFailed(failures) {
            const root = PageText.windowContentOf(page)
            if (root)
                failureDialog.createObject(root, { failures: failures }).open()
        }
    }

    Component { id: addPage; AddProfilePage { model: page.model } }
    Component {
        id: editPage
        EditProfilePage { textPage: textPageComponent; Component.onCompleted: editModel = page.opening }
    }
    Component {
        id: overridePageComponent
        OverridePage { Component.onCompleted: model = page.opening }
    }
    Component { id: sortSheet; ProfilesSortSheet { model: page.model } }
    Component {
        id: textPageComponent
        ProfileTextPage {
            Component.onCompleted: {
                const o = page.opening
                if (o && o.title !== undefined) {
                    initialTitle = o.title
                    content = o.text
                    editModel = o.readOnly === true ? null : (o.editModel || null)
                }
            }
        }
    }
    Component {
        id: failureDialog
        CommonDialogFrame {
            id: failureFrame
            objectName: "syncFailureDialog"
            property var failures: []
            title: (L10n.revision, L10n.tr("tip"))
            onClosed: Qt.callLater(() => destroy())
            ListView {
                objectName: "syncFailureList"
                implicitHeight: Math.min(contentHeight, 200)
                implicitWidth: 252
                clip: true
                model: failureFrame.failures
                delegate: Column {
                    required property var modelData
                    width: ListView.view.width
                    bottomPadding: 8
                    Label { text: modelData.title; textFormat: Text.PlainText; font.weight: Font.Medium; width: parent.width; elide: Text.ElideRight }
                    Label { text: modelData.text; textFormat: Text.PlainText; wrapMode: Text.Wrap; width: parent.width; color: AppColors.onSurfaceVariant }
                }
            }
            actions: [
                Button {
                    objectName: "syncFailureConfirm"
                    flat: true
                    text: (L10n.revision, L10n.tr("confirm"))
                    onClicked: failureFrame.finish(true)
                }
            ]
        }
    }
}
