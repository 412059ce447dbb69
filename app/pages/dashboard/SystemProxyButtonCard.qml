import QtQuick
import Brindlewave

// The catalogue's system proxy card, with its rows in a sheet.
SwitchButtonCard {
    id: card
    objectName: "systemProxyButtonCard"
    title: (L10n.revision, L10n.tr("systemProxy"))
    glyph: "settings_ethernet"
    compactSwitch: true
    switchedOn: !!cards && cards.systemProxy
    onSwitched: value => cards.setSwitch("systemProxy", value)
    sheet: Component {
        Column {
            SettingsListItem {
                objectName: "systemProxyRow"
                width: parent.width
                titleText: (L10n.revision, L10n.tr("systemProxy"))
                subtitleText: (L10n.revision, L10n.tr("systemProxyDesc"))
                delegate: ({ type: "switch", value: !!card.cards && card.cards.systemProxy,
                             onChanged: value => card.cards.setSwitch("systemProxy", value) })
            }
            SettingsListItem {
                objectName: "bypassDomainRow"
                width: parent.width
                titleText: (L10n.revision, L10n.tr("bypassDomain"))
                subtitleText: (L10n.revision, L10n.tr("bypassDomainDesc"))
            }
        }
    }
}
