import QtQuick
import QtQuick.Controls
import Brindlewave

// The network settings: the System and Options sections. The rows' editors
// come with the network settings room; until then they only name them.
TitledPage {
    id: page

    property var home: null
    property var result

    objectName: "networkSettingsPage"
    title: (L10n.revision, L10n.tr("network"))

    MenuList {
        anchors.fill: parent
        rows: (L10n.revision, [
            { header: "system", title: L10n.tr("system") },
            { key: "systemProxy", title: L10n.tr("systemProxy"), subtitle: L10n.tr("systemProxyDesc") },
            { key: "bypassDomain", title: L10n.tr("bypassDomain") },
            { header: "options", title: L10n.tr("options") },
            { key: "tun", title: L10n.tr("tun"), subtitle: L10n.tr("tunDesc") },
            { key: "autoSetSystemDns", title: L10n.tr("autoSetSystemDns") },
            { key: "stackMode", title: L10n.tr("stackMode") }
        ])
    }
}
