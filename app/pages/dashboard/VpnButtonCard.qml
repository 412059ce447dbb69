import QtQuick
import Brindlewave

// The catalogue's VPN card. Its switch only stores the VPN setting; nothing
// on this platform reads it.
SwitchButtonCard {
    id: card
    objectName: "vpnButtonCard"
    title: "VPN"
    glyph: "vpn_key"
    switchedOn: !!cards && cards.vpnEnable
    onSwitched: value => cards.setSwitch("vpnEnable", value)
    sheet: Component {
        Column {
            SettingsListItem {
                objectName: "vpnRow"
                width: parent.width
                titleText: "VPN"
                subtitleText: (L10n.revision, L10n.tr("vpnEnableDesc"))
                delegate: ({ type: "switch", value: !!card.cards && card.cards.vpnEnable,
                             onChanged: value => card.cards.setSwitch("vpnEnable", value) })
            }
            SettingsListItem {
                objectName: "vpnSystemProxyRow"
                width: parent.width
                titleText: (L10n.revision, L10n.tr("systemProxy"))
                subtitleText: (L10n.revision, L10n.tr("vpnSystemProxyDesc"))
                delegate: ({ type: "switch", value: !!card.cards && card.cards.vpnSystemProxy,
                             onChanged: value => card.cards.setSwitch("vpnSystemProxy", value) })
            }
            TunStackRow { cards: card.cards }
        }
    }
}
