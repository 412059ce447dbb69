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
            CornerPopupAnchor {
                id: menuAnchor
                objectName: "profileMenu"
                anchors.fill: parent
                visible: entry !== null && !entry.updating
                popup: Component {
                    ActionMenuCard { items: card.menuItems() }
                }
                AppIconButton {
                    id: menuButton
                    objectName: "profileMenuButton"
                    anchors.fill: parent
                    glyph: "more_vert"
                    onClicked: menuAnchor.open()
                }
            }
        }
    }

    // The menu's rows: Sync and Copy link only for a profile with an address.
    function menuItems() {
        const row = (key, glyph, danger) => ({
            objectName: "menu_" + key, label: L10n.tr(key), icon: glyph, isDanger: danger === true,
            onPressed: () => card.choose(key)
        })
        const more = [row("override", "rule")]
        if (isUrl)
            more.push(row("copyLink", "link"))
        more.push(row("exportFile", "file_upload"))
        const items = [row("edit", "edit"), row("preview", "visibility")]
        if (isUrl)
            items.push(row("sync", "sync"))
        items.push({ objectName: "menu_more", label: L10n.tr("more"), icon: "more_horiz", subItems: more })
        items.push(row("delete", "delete", true))
        return items
    }

    readonly property bool isUrl: entry !== null && entry.isUrl

    function choose(action) {
        if (action === "more") {
            const shown = menuAnchor.route ? menuAnchor.route.content : null
            if (shown)
                shown.openSub("menu_more")
            return
        }
        menuAnchor.close()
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
