import QtQuick
import QtQuick.Controls
import Brindlewave

// The basic configuration menu, in its order. "Port" opens the ports form;
// the other rows edit the core settings with their own editors.
TitledPage {
    id: page

    property var home: null
    property var result
    property var portDialog: null

    function openPorts() {
        const form = ToolPages.portForm(page.home, page)
        if (!form)
            return
        portDialog = portDialogComponent.createObject(Overlay.overlay, { form: form })
        const shown = portDialog
        shown.closed.connect(function() {
            if (page)
                page.portDialog = null
            // The form belongs to the page and goes with it.
            Qt.callLater(function() { if (shown && typeof shown.destroy === "function") shown.destroy() })
        })
        portDialog.open()
    }

    objectName: "basicConfigPage"
    title: (L10n.revision, L10n.tr("basicConfig"))

    MenuList {
        anchors.fill: parent
        home: page.home
        rows: [
            { key: "logLevel", coreRow: "logLevel" },
            { key: "keepAliveInterval", coreRow: "keepAliveInterval" },
            { key: "testUrl", coreRow: "testUrl" },
            { key: "port", coreRow: "mixedPort", onTap: page.openPorts },
            { key: "hosts", coreRow: "hosts" },
            { key: "ipv6", coreRow: "ipv6" },
            { key: "allowLan", coreRow: "allowLan" },
            { key: "unifiedDelay", coreRow: "unifiedDelay" },
            { key: "appendSystemDns", coreRow: "appendSystemDns" },
            { key: "findProcessMode", coreRow: "findProcess" },
            { key: "tcpConcurrent", coreRow: "tcpConcurrent" },
            { key: "geodataLoader", coreRow: "geodataLoader" },
            { key: "externalController", coreRow: "externalController" }
        ]
    }
    Component { id: portDialogComponent; PortSettingsDialog {} }
}
