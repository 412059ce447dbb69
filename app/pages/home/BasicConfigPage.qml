import QtQuick
import QtQuick.Controls
import Brindlewave

// The basic configuration menu, in its order. "Port" opens the ports form;
// the other rows edit the core settings with the core rows' own editors,
// which come with the core settings room; until then they only name them.
TitledPage {
    id: page

    property var home: null
    property var result
    property string mixedPort: ""
    property var portDialog: null

    function row(key, titleKey, subtitle) {
        return { key: key, title: L10n.tr(titleKey || key), subtitle: subtitle || "" }
    }
    function openPorts() {
        const form = ToolPages.portForm(page.home, page)
        if (!form)
            return
        portDialog = portDialogComponent.createObject(Overlay.overlay, { form: form })
        const shown = portDialog
        shown.closed.connect(function() {
            if (page) {
                page.mixedPort = ToolPages.mixedPort(page.home)
                page.portDialog = null
            }
            // The form belongs to the page and goes with it.
            Qt.callLater(function() { if (shown && typeof shown.destroy === "function") shown.destroy() })
        })
        portDialog.open()
    }

    objectName: "basicConfigPage"
    title: (L10n.revision, L10n.tr("basicConfig"))
    Component.onCompleted: mixedPort = ToolPages.mixedPort(home)

    MenuList {
        anchors.fill: parent
        rows: (L10n.revision, [
            page.row("logLevel"),
            page.row("keepAliveInterval", "keepAliveIntervalDesc", L10n.tr("seconds")),
            page.row("testUrl"),
            Object.assign(page.row("port"), {
                subtitle: page.mixedPort,
                onTap: page.openPorts
            }),
            Object.assign(page.row("hosts"), { title: "Hosts", subtitle: L10n.tr("hostsDesc") }),
            Object.assign(page.row("ipv6"), { title: "IPv6", subtitle: L10n.tr("ipv6Desc") }),
            page.row("allowLan"),
            page.row("unifiedDelay"),
            page.row("appendSystemDns"),
            page.row("findProcessMode"),
            page.row("tcpConcurrent"),
            page.row("geodataLoader"),
            page.row("externalController")
        ])
    }
    Component { id: portDialogComponent; PortSettingsDialog {} }
}
