import QtQuick
import QtQuick.Controls
import Brindlewave

// A column of actions. `items` are { label, onPressed, icon, isDanger,
// subItems, name, objectName }: a row with sub-actions opens them as a second
// page (its own onPressed never runs); a leaf closes the popup first
// (`closePopup`), then runs; a row with neither is drawn faded and does
// nothing.
Item {
    id: actionMenu
    objectName: "actionMenu"

    property var items: []
    property real minRowWidth: 200
    property real iconGap: 16
    property real labelSize: 15
    property var closePopup: null

    property var subItems: []
    property string subTitle: ""
    property bool showingSub: false

    function hasSub(item) { return !!item.subItems && item.subItems.length > 0 }
    function actionable(item) { return hasSub(item) || typeof item.onPressed === "function" }
    function rowName(item) { return item.objectName || "actionRow_" + (item.name || item.label) }

    function choose(item) {
        if (hasSub(item)) {
            subItems = item.subItems
            subTitle = item.label || ""
            showingSub = true
            return
        }
        if (typeof item.onPressed !== "function")
            return
        if (typeof closePopup === "function")
            closePopup()
        item.onPressed()
    }

    implicitWidth: fade.implicitWidth
    implicitHeight: fade.implicitHeight

    SlideCrossFade {
        id: fade
        width: actionMenu.width
        height: actionMenu.height
        showSecond: actionMenu.showingSub
        first: Item {
            id: firstPage
            objectName: "actionMenuFirstPage"
            // The widest row's natural width, at least the minimum.
            implicitWidth: {
                let w = actionMenu.minRowWidth
                for (let i = 0; i < firstColumn.children.length; ++i) {
                    const c = firstColumn.children[i]
                    if (c.naturalWidth !== undefined)
                        w = Math.max(w, c.naturalWidth)
                }
                return w
            }
            implicitHeight: firstColumn.implicitHeight
            Column {
                id: firstColumn
                width: parent.width
                Repeater {
                    model: actionMenu.items
                    delegate: Column {
                        id: entry
                        required property var modelData
                        required property int index
                        readonly property real naturalWidth: actionRow.implicitWidth
                        width: firstColumn.width
                        Rectangle {
                            visible: entry.index > 0
                            width: parent.width
                            height: visible ? 1 : 0
                            color: AppColors.outlineVariant
                        }
                        ActionMenuRow {
                            id: actionRow
                            width: parent.width
                            item: entry.modelData
                            menu: actionMenu
                        }
                    }
                }
            }
        }
        second: Item {
            id: secondPage
            objectName: "actionMenuSecondPage"
            implicitWidth: Math.max(header.implicitWidth, nested.item ? nested.item.implicitWidth : 0)
            implicitHeight: secondColumn.implicitHeight
            Column {
                id: secondColumn
                width: parent.width
                Row {
                    id: header
                    visible: actionMenu.subItems.length > 0
                    height: visible ? implicitHeight : 0
                    leftPadding: 4
                    spacing: 4
                    AppIconButton {
                        objectName: "actionMenuBack"
                        glyph: "arrow_back_ios_new"
                        flipped: Qt.application.layoutDirection === Qt.RightToLeft
                        implicitWidth: 36
                        implicitHeight: 36
                        onClicked: actionMenu.showingSub = false
                    }
                    Text {
                        objectName: "actionMenuSubTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: actionMenu.subTitle.length > 0
                        text: actionMenu.subTitle
                        textFormat: Text.PlainText
                        font.pixelSize: Math.round(12 * Style.textScale)
                        color: AppColors.onSurfaceVariant
                    }
                }
                // Going back leaves the sub-actions in place, so the page
                // stays drawn while it slides out.
                Loader {
                    id: nested
                    objectName: "actionMenuNested"
                    active: actionMenu.subItems.length > 0
                    width: secondColumn.width
                    height: item ? item.implicitHeight : 0
                    source: Qt.resolvedUrl("ActionMenu.qml")
                    onLoaded: {
                        item.width = Qt.binding(() => secondColumn.width)
                        item.items = Qt.binding(() => actionMenu.subItems)
                        item.closePopup = Qt.binding(() => actionMenu.closePopup)
                        item.minRowWidth = actionMenu.minRowWidth
                        item.iconGap = actionMenu.iconGap
                        item.labelSize = actionMenu.labelSize
                    }
                }
            }
        }
    }
}
