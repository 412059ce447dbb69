import QtQuick
import QtQuick.Controls
import Brindlewave

// The network settings: the System and Options sections.
TitledPage {
    id: page

    property var home: null
    property var result

    objectName: "networkSettingsPage"
    title: (L10n.revision, L10n.tr("network"))

    MenuList {
        anchors.fill: parent
        home: page.home
        rows: (L10n.revision, [
            { header: "system", title: L10n.tr("system") },
            { key: "systemProxy", coreRow: "systemProxy" },
            { key: "bypassDomain", coreRow: "bypassDomain" },
            { header: "options", title: L10n.tr("options") },
            { key: "allowLan", coreRow: "allowLan" },
            { key: "tun", coreRow: "tunEnable" },
            { key: "autoSetSystemDns", coreRow: "autoSetSystemDns" },
            { key: "stackMode", coreRow: "tunStack" }
        ])
    }
}
