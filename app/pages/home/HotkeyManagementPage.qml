import QtQuick
import QtQuick.Controls
import Brindlewave

// The five actions with their current bindings; a tap opens the recorder
// over the action's stored binding.
TitledPage {
    id: page

    property var home: null
    property var result
    property var model: null
    property var shownDialog: null

    function openRecorder(index) {
        if (!model)
            return
        const recorder = model.recorder(index, page)
        const shown = recorderComponent.createObject(Overlay.overlay, { recorder: recorder })
        shown.closed.connect(function() {
            if (page && page.shownDialog === shown)
                page.shownDialog = null
            Qt.callLater(function() { for (const o of [shown, recorder]) if (o && typeof o.destroy === "function") o.destroy() })
        })
        shownDialog = shown
        shown.open()
    }

    objectName: "hotkeyManagementPage"
    title: (L10n.revision, L10n.tr("hotkeyManagement"))
    Component.onCompleted: model = ToolPages.hotKeys(home, page)

    MenuList {
        anchors.fill: parent
        rows: {
            const rows = []
            const list = page.model ? page.model.rows : []
            for (let i = 0; i < list.length; ++i) {
                const index = i
                rows.push({ key: list[i].action, title: list[i].title, subtitle: list[i].binding,
                            onTap: () => page.openRecorder(index) })
            }
            return rows
        }
    }
    Component { id: recorderComponent; HotKeyRecorderDialog {} }
}
