import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// One profile's card: its name, the subscription line, how long ago it was
// refreshed, and the menu of its actions (a progress ring while it updates).
// The service profile of a signed-in account has no menu.
CommonCard {
    id: card
    objectName: "profileCard_" + (entry ? entry.id : "")

    // One of ProfilesPageModel.cards.
    property var entry: null
    property ProfilesPageModel model: null
    // Asks the page to open a page or sheet: "edit", "preview", "override".
    signal pageRequested(string kind, string id)

    type: "plain"
    selected: entry ? entry.selected : false
    implicitHeight: row.implicitHeight + 24
    onClicked: if (entry && model) model.select(entry.id)

    RowLayout {
        id: row
        x: 16
        y: 12
        width: card.width - 32
        spacing: 8

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 0
            Label {
                objectName: "profileTitle"
                Layout.fillWidth: true
                text: entry ? entry.label : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 16
                font.weight: Font.Medium
                color: AppColors.onSurface
            }
            Item { implicitHeight: 8 }
            ColumnLayout {
                visible: entry !== null && entry.subscriptionShown
                Layout.fillWidth: true
                spacing: 0
                ProgressBar {
                    objectName: "subscriptionBar"
                    Layout.fillWidth: true
                    implicitHeight: 6
                    value: entry ? entry.subscriptionProgress : 0
                }
                Item { implicitHeight: 8 }
                Label {
                    objectName: "subscriptionText"
                    text: entry ? entry.subscriptionText : ""
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: AppColors.onSurfaceVariant
                    opacity: 0.8
                }
                Item { implicitHeight: 4 }
            }
            Label {
                objectName: "managedText"
                visible: entry !== null && entry.managedText !== ""
                text: entry ? entry.managedText : ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: AppColors.onSurfaceVariant
                opacity: 0.8
                bottomPadding: 4
            }
            Label {
                objectName: "updatedText"
                text: entry ? entry.timeText : ""
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: AppColors.onSurfaceVariant
                opacity: 0.8
            }
        }

        Item {
            visible: entry !== null && !entry.managed
            implicitWidth: 40
            implicitHeight: 40
            BusyIndicator {
                objectName: "profileUpdating"
                anchors.fill: parent
                anchors.margins: 8
                visible: entry !== null && entry.updating
                running: visible
            }
            AppIconButton {
                id: menuButton
                objectName: "profileMenuButton"
                anchors.fill: parent
                visible: entry !== null && !entry.updating
                glyph: "more_vert"
                onClicked: menu.open()
            }
            Popup {
                id: menu
                objectName: "profileMenu"
                y: menuButton.height
                x: menuButton.width - width
                padding: 0
                modal: false
                property bool more: false
                onClosed: more = false
                enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 300 } }
                exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 300 } }
                background: Item {}
                contentItem: PopupMenuCard {
                    width: 180
                    Repeater {
                        model: menu.more
                               ? [["override", "override", false], ["copyLink", "copyLink", !card.isUrl],
                                  ["exportFile", "exportFile", false]]
                               : [["edit", "edit", false], ["preview", "preview", false],
                                  ["sync", "sync", !card.isUrl], ["more", "more", false],
                                  ["delete", "delete", false]]
                        delegate: ItemDelegate {
                            required property var modelData
                            objectName: "menu_" + modelData[0]
                            visible: !modelData[2]
                            width: 180
                            height: visible ? implicitHeight : 0
                            text: (L10n.revision, L10n.tr(modelData[1]))
                            palette.text: modelData[0] === "delete" ? AppColors.error : AppColors.onSurface
                            onClicked: card.choose(modelData[0])
                        }
                    }
                }
            }
        }
    }

    readonly property bool isUrl: entry !== null && entry.isUrl

    function choose(action) {
        if (action === "more") {
            menu.more = true
            return
        }
        menu.close()
        if (!entry || !model)
            return
        const id = entry.id
        switch (action) {
        case "edit": case "preview": case "override":
            if (action === "preview")
                model.preview(id)
            else
                pageRequested(action, id)
            break
        case "sync": model.syncProfile(id); break
        case "copyLink":
            clipboardHelper.text = model.linkOf(id)
            clipboardHelper.selectAll()
            clipboardHelper.copy()
            model.copied()
            break
        case "exportFile": model.exportProfile(id); break
        case "delete": model.deleteProfile(id); break
        }
    }

    // The clipboard as plain text, through a hidden field.
    TextEdit { id: clipboardHelper; visible: false; textFormat: TextEdit.PlainText }
}
