import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// The running core's proxy and rule providers, each section shown only when
// it has entries. A tile syncs an HTTP provider or loads a local file into
// it; the bar's action refreshes them all and lists the failures.
TitledPage {
    id: page

    property var home: null
    property var result
    property var model: null
    property var failureDialog: null

    objectName: "providersView"
    title: (L10n.revision, L10n.tr("providers"))
    Component.onCompleted: model = ToolPages.providers(home, page)
    actions: [
        AppIconButton {
            objectName: "providersUpdateAll"
            glyph: "sync"
            onClicked: if (page.model) page.model.updateAll()
        }
    ]

    Connections {
        target: page.model
        function onFailuresShown(failures) { page.showFailures(failures) }
    }
    function showFailures(failures) {
        const shown = failuresComponent.createObject(Overlay.overlay, { failures: failures })
        shown.closed.connect(function() {
            if (page && page.failureDialog === shown)
                page.failureDialog = null
            Qt.callLater(function() { if (shown && typeof shown.destroy === "function") shown.destroy() })
        })
        page.failureDialog = shown
        shown.open()
    }

    Flickable {
        id: scroll
        objectName: "providersList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: CommonScrollBar {}

        Column {
            id: column
            width: scroll.width

            Section {
                objectName: "proxyProvidersSection"
                width: column.width
                viewModel: page.model
                title: (L10n.revision, L10n.tr("proxyProviders"))
                tiles: page.model ? page.model.proxyProviders : []
            }
            Section {
                objectName: "ruleProvidersSection"
                width: column.width
                viewModel: page.model
                title: (L10n.revision, L10n.tr("ruleProviders"))
                tiles: page.model ? page.model.ruleProviders : []
            }
        }
    }

    component Section: Column {
        id: section
        property string title
        property var tiles: []
        property var viewModel: null
        visible: tiles.length > 0

        SettingsSectionHeader {
            width: section.width
            title: section.title
        }
        Repeater {
            model: section.tiles
            delegate: ProviderTile {
                required property var modelData
                width: section.width
                tile: modelData
                onSync: if (section.viewModel) section.viewModel.sync(tile.name)
                onUpload: if (section.viewModel) section.viewModel.upload(tile.name)
            }
        }
    }

    component ProviderTile: ItemDelegate {
        id: tileRow
        property var tile: ({})
        signal sync()
        signal upload()

        objectName: "providerTile_" + (tile.name || "")
        hoverEnabled: false
        down: false
        contentItem: Column {
            spacing: 0
            Text {
                width: parent.width
                text: tileRow.tile.name || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Math.round(16 * Style.textScale)
                color: AppColors.onSurface
            }
            Item { width: 1; height: 4 }
            Text {
                objectName: "providerSubtitle"
                width: parent.width
                visible: text.length > 0
                text: tileRow.tile.subtitle || ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Math.round(14 * Style.textScale)
                color: AppColors.onSurfaceVariant
            }
            Item { width: 1; height: 4 }
            Column {
                objectName: "providerSubscription"
                visible: tileRow.tile.hasSubscription === true
                width: parent.width
                spacing: 4
                ProgressBar {
                    width: parent.width
                    value: tileRow.tile.progress || 0
                }
                Text {
                    width: parent.width
                    text: tileRow.tile.subscription || ""
                    textFormat: Text.PlainText
                    font.pixelSize: Math.round(12 * Style.textScale)
                    color: AppColors.onSurfaceVariant
                }
            }
            Item { width: 1; height: 8 }
            Flow {
                width: parent.width
                spacing: 12
                Button {
                    objectName: "providerUpload_" + (tileRow.tile.name || "")
                    flat: true
                    text: (L10n.revision, L10n.tr("upload"))
                    icon.name: "upload"
                    onClicked: tileRow.upload()
                }
                Button {
                    objectName: "providerSync_" + (tileRow.tile.name || "")
                    visible: tileRow.tile.http === true && tileRow.tile.updating !== true
                    flat: true
                    text: (L10n.revision, L10n.tr("sync"))
                    onClicked: tileRow.sync()
                }
                BusyIndicator {
                    objectName: "providerSyncing_" + (tileRow.tile.name || "")
                    visible: tileRow.tile.http === true && tileRow.tile.updating === true
                    running: visible
                    width: 30
                    height: 30
                }
            }
            Item { width: 1; height: 4 }
        }
    }

    Component {
        id: failuresComponent
        CommonDialogFrame {
            id: failuresDialog
            property var failures: []
            objectName: "providersFailureDialog"
            title: (L10n.revision, L10n.tr("tip"))
            blurBackground: false
            maxBoxHeight: 200

            Column {
                width: parent.width
                Repeater {
                    model: failuresDialog.failures
                    delegate: Column {
                        required property var modelData
                        objectName: "providerFailure_" + modelData.name
                        width: parent.width
                        Text {
                            width: parent.width
                            text: modelData.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 16
                            color: AppColors.onSurface
                        }
                        Text {
                            objectName: "providerFailureMessage"
                            width: parent.width
                            text: modelData.message
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 14
                            color: AppColors.onSurfaceVariant
                        }
                    }
                }
            }
            actions: [
                Button {
                    objectName: "providersFailureConfirm"
                    flat: true
                    text: (L10n.revision, L10n.tr("confirm"))
                    onClicked: failuresDialog.finish(true)
                }
            ]
        }
    }
}
