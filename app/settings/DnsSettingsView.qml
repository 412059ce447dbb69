import QtQuick
import QtQuick.Controls
import Brindlewave

// The DNS page's body: the override switch, then the options and the
// fallback filter. Each row redraws only when its own value changes; every
// edit is written back at once, there is nothing to save.
Flickable {
    id: view

    property var home: null
    property var model: null

    // [field, title key (or "" for a literal), literal title, subtitle key, literal subtitle]
    readonly property var sections: [
        { header: "", rows: [
            { field: "overrideDns", titleKey: "overrideDns", subtitleKey: "overrideDnsDesc" }
        ] },
        { header: "options", rows: [
            { field: "enable", titleKey: "status", subtitleKey: "statusDesc",
              subtitle: "System DNS will be used when turned off" },
            { field: "listen", titleKey: "listen", current: true },
            { field: "useHosts", titleKey: "useHosts" },
            { field: "useSystemHosts", titleKey: "useSystemHosts" },
            { field: "ipv6", title: "IPv6" },
            { field: "respectRules", titleKey: "respectRules", subtitleKey: "respectRulesDesc",
              subtitle: "DNS connection following rules, need to configure proxy-server-nameserver" },
            { field: "preferH3", title: "PreferH3", subtitleKey: "preferH3Desc" },
            { field: "enhancedMode", titleKey: "dnsMode", current: true },
            { field: "fakeIpRange", titleKey: "fakeipRange", current: true },
            { field: "fakeIpFilter", titleKey: "fakeipFilter" },
            { field: "defaultNameserver", titleKey: "defaultNameserver", subtitleKey: "defaultNameserverDesc",
              subtitle: "For resolving DNS server" },
            { field: "nameserverPolicy", titleKey: "nameserverPolicy", subtitleKey: "nameserverPolicyDesc",
              subtitle: "Specify the corresponding nameserver policy" },
            { field: "nameserver", titleKey: "nameserver", subtitleKey: "nameserverDesc", subtitle: "For resolving domain" },
            { field: "fallback", titleKey: "fallback", subtitleKey: "fallbackDesc", subtitle: "Generally use offshore DNS" },
            { field: "proxyServerNameserver", titleKey: "proxyNameserver", subtitleKey: "proxyNameserverDesc",
              subtitle: "Domain for resolving proxy nodes" }
        ] },
        { header: "fallbackFilter", rows: [
            { field: "fallbackFilter.geoip", title: "Geoip" },
            { field: "fallbackFilter.geoipCode", titleKey: "geoipCode", current: true },
            { field: "fallbackFilter.geosite", title: "Geosite" },
            { field: "fallbackFilter.ipcidr", titleKey: "ipcidr" },
            { field: "fallbackFilter.domain", titleKey: "domain" }
        ] }
    ]

    // A catalogue text, or the fallback where the catalogue has none.
    function text(key, fallback) {
        if (!key)
            return fallback || ""
        const found = L10n.tr(key)
        return found && found !== key ? found : (fallback || found)
    }

    function delegateFor(row, title, editorPage) {
        const m = view.model
        if (!m)
            return null
        const f = row.field
        switch (m.kindOf(f)) {
        case "switch":
            return { type: "switch", value: m.value(f), onChanged: on => m.write(f, on) }
        case "text":
            return { type: "input", title: title, value: m.value(f), onChanged: t => m.write(f, t),
                     validator: t => m.checkText(title, t) }
        case "options":
            return { type: "options", title: view.text("dnsMode", "DNS mode"), options: m.modes(),
                     value: m.value(f), textOf: o => String(o), onChanged: o => m.write(f, o) }
        case "list":
        case "map":
            return { type: "open", title: title, page: editorPage,
                     onClose: result => { if (result !== undefined && result !== null) m.write(f, result) } }
        }
        return null
    }

    objectName: "dnsSettingsView"
    contentWidth: width
    contentHeight: column.height + 16
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: CommonScrollBar {}

    Column {
        id: column
        width: view.width

        Repeater {
            model: view.sections
            delegate: Column {
                id: section
                required property var modelData
                width: column.width

                SettingsSectionHeader {
                    objectName: "dnsSection_" + section.modelData.header
                    visible: section.modelData.header !== ""
                    width: section.width
                    height: visible ? implicitHeight : 0
                    title: (L10n.revision, section.modelData.header ? L10n.tr(section.modelData.header) : "")
                    topInset: 8 * Style.textScale
                    bottomInset: 2 * Style.textScale
                }

                Repeater {
                    model: section.modelData.rows
                    delegate: Column {
                        id: entry
                        required property var modelData
                        required property int index
                        // Bumped when this row's value changes: the row's one watch.
                        property int revision: 0
                        readonly property string title: (L10n.revision,
                            view.text(modelData.titleKey, modelData.title))
                        width: section.width

                        Connections {
                            target: view.model
                            function onFieldChanged(field) { if (field === entry.modelData.field) entry.revision++ }
                        }
                        Component {
                            id: editorPage
                            CollectionEditorPage {
                                objectName: view.model && view.model.kindOf(entry.modelData.field) === "map"
                                            ? "keyValueEditorPage" : "listEditorPage"
                                title: entry.title
                                editor: {
                                    const v = view.model.value(entry.modelData.field)
                                    return view.model.kindOf(entry.modelData.field) === "map"
                                        ? ToolPages.keyValueEditor(view.home, v)
                                        : ToolPages.listEditor(view.home, v)
                                }
                            }
                        }
                        Rectangle {
                            visible: entry.index > 0
                            x: 16
                            width: entry.width - 32
                            height: visible ? 1 : 0
                            color: AppColors.outlineVariant
                        }
                        SettingsListItem {
                            objectName: "dnsRow_" + entry.modelData.field
                            width: entry.width
                            titleText: entry.title
                            subtitleText: (L10n.revision, entry.revision, entry.modelData.current
                                ? (view.model ? String(view.model.value(entry.modelData.field)) : "")
                                : view.text(entry.modelData.subtitleKey, entry.modelData.subtitle))
                            delegate: (entry.revision, view.delegateFor(entry.modelData, entry.title, editorPage))
                        }
                    }
                }
            }
        }
    }
}
