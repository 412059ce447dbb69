import QtQuick
import QtQuick.Controls
import Brindlewave

// The DNS page: the reset action in the bar over the DNS settings list. The
// reset asks first and then restores the DNS section alone. The rows'
// editors come with the DNS settings room; until then they only name them.
TitledPage {
    id: page

    property var home: null
    property var result
    // Whether the last reset was made; for the page's observers.
    property var lastReset: undefined

    function reset() {
        ToolPages.resetDns(page.home, made => { page.lastReset = made })
    }

    objectName: "dnsSettingsPage"
    title: "DNS"
    actions: [
        AppIconButton {
            objectName: "dnsResetButton"
            glyph: "replay"
            ToolTip.visible: hovered
            ToolTip.text: (L10n.revision, L10n.tr("reset"))
            onClicked: page.reset()
        }
    ]

    MenuList {
        anchors.fill: parent
        rows: (L10n.revision, [
            { key: "overrideDns", title: L10n.tr("overrideDns"), subtitle: L10n.tr("overrideDnsDesc") },
            { header: "options", title: L10n.tr("options") },
            { key: "status", title: L10n.tr("status"), subtitle: "System DNS will be used when turned off" },
            { key: "listen", title: L10n.tr("listen") },
            { key: "useHosts", title: L10n.tr("useHosts") },
            { key: "useSystemHosts", title: L10n.tr("useSystemHosts") },
            { key: "ipv6", title: "IPv6" },
            { key: "respectRules", title: L10n.tr("respectRules") },
            { key: "preferH3", title: "PreferH3", subtitle: L10n.tr("preferH3Desc") },
            { key: "dnsMode", title: L10n.tr("dnsMode") },
            { key: "fakeipRange", title: L10n.tr("fakeipRange") },
            { key: "fakeipFilter", title: L10n.tr("fakeipFilter") },
            { key: "defaultNameserver", title: L10n.tr("defaultNameserver") },
            { key: "nameserverPolicy", title: L10n.tr("nameserverPolicy") },
            { key: "nameserver", title: L10n.tr("nameserver") },
            { key: "fallback", title: L10n.tr("fallback") },
            { key: "proxyNameserver", title: L10n.tr("proxyNameserver") },
            { header: "fallbackFilter", title: L10n.tr("fallbackFilter") },
            { key: "geoip", title: "Geoip" },
            { key: "geoipCode", title: L10n.tr("geoipCode") },
            { key: "geosite", title: "Geosite" },
            { key: "ipcidr", title: L10n.tr("ipcidr") },
            { key: "domain", title: L10n.tr("domain") }
        ])
    }
}
