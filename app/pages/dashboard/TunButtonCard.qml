import QtQuick
import Brindlewave

// The catalogue's TUN card: the TUN setting, with its rows in a sheet.
SwitchButtonCard {
    id: card
    objectName: "tunButtonCard"
    title: (L10n.revision, L10n.tr("tun"))
    glyph: "vpn_key"
    switchedOn: !!cards && cards.tunSetting
    onSwitched: value => cards.setSwitch("tun", value)
    sheet: Component {
        Column {
            SettingsListItem {
                objectName: "tunRow"
                width: parent.width
                titleText: (L10n.revision, L10n.tr("tun"))
                subtitleText: (L10n.revision, L10n.tr("tunDesc"))
                delegate: ({ type: "switch", value: !!card.cards && card.cards.tunSetting,
                             onChanged: value => card.cards.setSwitch("tun", value) })
            }
            SettingsListItem {
                objectName: "autoSetSystemDnsRow"
                width: parent.width
                titleText: (L10n.revision, L10n.tr("autoSetSystemDns"))
                delegate: ({ type: "switch", value: !!card.cards && card.cards.autoSetSystemDns,
                             onChanged: value => card.cards.setSwitch("autoSetSystemDns", value) })
            }
            TunStackRow { cards: card.cards }
        }
    }
}
