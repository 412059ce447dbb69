import QtQuick
import QtQuick.Controls
import Brindlewave

// The advanced configuration menu: four rows, each opening a page.
TitledPage {
    id: page

    property var home: null
    property var result

    function open(component, title) { return { type: "open", title: title, page: component } }

    objectName: "advancedConfigPage"
    title: (L10n.revision, L10n.tr("advancedConfig"))

    MenuList {
        anchors.fill: parent
        rows: (L10n.revision, [
            { key: "network", title: L10n.tr("network"), subtitle: L10n.tr("networkDesc"), glyph: "router",
              delegate: page.open(networkPage, L10n.tr("network")) },
            { key: "dns", title: "DNS", subtitle: L10n.tr("dnsDesc"), glyph: "dns",
              delegate: page.open(dnsPage, "DNS") },
            { key: "addedRules", title: L10n.tr("addedRules"), subtitle: L10n.tr("controlGlobalAddedRules"),
              glyph: "playlist_add", delegate: page.open(addedRulesPage, L10n.tr("addedRules")) },
            { key: "script", title: L10n.tr("script"), subtitle: L10n.tr("overrideScript"), glyph: "code",
              delegate: page.open(scriptsPage, L10n.tr("script")) }
        ])
    }

    Component { id: networkPage; NetworkSettingsPage { home: page.home } }
    Component { id: dnsPage; DnsSettingsPage { home: page.home } }
    Component {
        id: addedRulesPage
        GlobalAddedRulesPage { Component.onCompleted: model = ToolPages.globalAddedRules(page.home, this) }
    }
    Component {
        id: scriptsPage
        ScriptsPage { Component.onCompleted: model = ToolPages.scripts(page.home, this) }
    }
}
