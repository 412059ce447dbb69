import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// The list and key/value editors over a CollectionEditor: the title bar's
// actions by the selection, a list reordered by a long press and drag, and
// back through the guard, which clears a selection before it leaves with the
// edited collection as `result`.
BackGuard {
    id: page

    property string title
    property var editor: null
    property var result: undefined
    property Component editDialog: KeyValueDialog {}
    property var shownDialog: null

    objectName: "collectionEditorPage"
    mayLeave: function() {
        const closing = !page.editor.hasSelection
        page.editor.back()
        return closing
    }
    onPageLeft: Sheets.leavePage(page)

    Connections {
        target: page.editor
        function onFinished(value) { page.result = value }
        function onEditRequested(index) { page.openEditor(index) }
    }

    function openEditor(index) {
        const editing = index >= 0 ? page.editor.rows[index] : null
        const keyValue = page.editor.keyValue
        const props = {
            title: L10n.tr(editing ? "edit" : "add"),
            keyField: keyValue ? { label: L10n.tr("key"), value: editing ? editing.key : "",
                                   validator: text => page.editor.checkKey(text, index) } : null,
            valueField: { label: L10n.tr("value"), value: editing ? editing.value : "",
                          validator: keyValue ? null : text => page.editor.checkValue(text, index) }
        }
        const shown = editDialog.createObject(Overlay.overlay, props)
        shown.answered.connect(function(answer) {
            if (answer === undefined)
                return
            if (keyValue)
                page.editor.commit(index, answer[0], answer[1])
            else
                page.editor.commit(index, "", answer)
        })
        shown.closed.connect(function() {
            if (page.shownDialog === shown)
                page.shownDialog = null
            Qt.callLater(function() { if (shown && typeof shown.destroy === "function") shown.destroy() })
        })
        shownDialog = shown
        shown.open()
    }

    TitledPageScaffold {
        anchors.fill: parent
        title: page.title
        scrollBody: list
        appBar: Rectangle {
            width: parent ? parent.width : 0
            height: 56
            color: AppColors.surface
            AppIconButton {
                id: backButton
                objectName: "editorBackButton"
                anchors.left: parent.left
                anchors.leftMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                glyph: "arrow_back"
                onClicked: page.requestBack()
            }
            Text {
                anchors.left: backButton.right
                anchors.leftMargin: 8
                anchors.right: actionRow.left
                anchors.verticalCenter: parent.verticalCenter
                text: page.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Math.round(22 * Style.textScale)
                color: AppColors.onSurface
            }
            Row {
                id: actionRow
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                AppIconButton {
                    objectName: page.editor.iconAction === "delete" ? "deleteSelectedButton" : "resetButton"
                    visible: page.editor.iconAction !== ""
                    glyph: page.editor.iconAction === "delete" ? "delete" : "replay"
                    onClicked: page.editor.iconAction === "delete" ? page.editor.deleteSelected()
                                                                   : page.editor.reset()
                }
                // "Select all" filled, "Add" tonal.
                Button {
                    readonly property bool filled: page.editor.textAction === "selectAll"
                    objectName: filled ? "selectAllButton" : "addButton"
                    flat: true
                    Material.foreground: filled ? AppColors.onPrimary : AppColors.onSecondaryContainer
                    text: (L10n.revision, L10n.tr(page.editor.textAction))
                    background: Rectangle {
                        implicitHeight: 40
                        radius: 20
                        color: parent.filled ? AppColors.primary : AppColors.secondaryContainer
                    }
                    onClicked: page.editor.textAction === "add" ? page.openEditor(-1) : page.editor.selectAll()
                }
            }
        }

        Column {
            objectName: "editorEmptyState"
            anchors.centerIn: parent
            visible: page.editor.count === 0
            spacing: 8
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "inbox"
                font.family: "Material Icons"
                font.pixelSize: 48
                color: AppColors.onSurfaceVariant
            }
            Text {
                text: (L10n.revision, L10n.tr("noData"))
                color: AppColors.onSurfaceVariant
            }
        }

        ListView {
            id: list
            objectName: "editorList"
            anchors.fill: parent
            anchors.margins: 16
            visible: page.editor.count > 0
            clip: true
            spacing: 2
            model: page.editor.rows
            interactive: !dragging
            property bool dragging: false
            readonly property real rowHeight: page.editor.keyValue ? 64 : 52

            delegate: Item {
                id: slot
                required property var modelData
                required property int index
                width: list.width
                height: list.rowHeight
                z: decorator.active ? 10 : 0

                DragScaleDecorator {
                    id: decorator
                    objectName: "editorRow_" + slot.index
                    width: slot.width
                    height: slot.height
                    property int fromIndex: -1

                    Rectangle {
                        anchors.fill: parent
                        radius: slot.modelData.first || slot.modelData.last ? 12 : 4
                        color: slot.modelData.selected ? AppColors.secondaryContainer : AppColors.surfaceVariant
                    }
                    CheckBox {
                        id: check
                        objectName: "rowCheck_" + slot.index
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        checked: slot.modelData.selected
                        onToggled: page.editor.toggle(slot.index)
                    }
                    Column {
                        anchors.left: check.right
                        anchors.leftMargin: 8
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            width: parent.width
                            text: slot.modelData.key
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 16
                            color: AppColors.onSurface
                        }
                        Text {
                            width: parent.width
                            visible: page.editor.keyValue
                            text: slot.modelData.value
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 14
                            color: AppColors.onSurfaceVariant
                        }
                    }
                }
                MouseArea {
                    objectName: "rowArea_" + slot.index
                    anchors.fill: parent
                    anchors.leftMargin: 48
                    pressAndHoldInterval: 500
                    preventStealing: decorator.active
                    property real grabY: 0
                    onClicked: if (!decorator.active) page.editor.tap(slot.index)
                    onPressAndHold: (mouse) => {
                        grabY = mouse.y
                        decorator.active = true
                        list.dragging = true
                    }
                    onPositionChanged: (mouse) => {
                        if (decorator.active)
                            decorator.y = mouse.y - grabY
                    }
                    onReleased: {
                        if (!decorator.active)
                            return
                        const step = list.rowHeight + list.spacing
                        const target = Math.max(0, Math.min(page.editor.count - 1,
                                                            slot.index + Math.round(decorator.y / step)))
                        decorator.active = false
                        decorator.y = 0
                        list.dragging = false
                        if (target !== slot.index)
                            page.editor.reorder(slot.index, target > slot.index ? target + 1 : target)
                    }
                    onCanceled: {
                        decorator.active = false
                        decorator.y = 0
                        list.dragging = false
                    }
                }
            }
        }
    }
}
