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
    // The same rows as the settings pages: each writes its one field.
    sheet: Component {
        Column {
            width: parent ? parent.width : 0
            CoreSettingListItem { width: parent.width; home: card.cards; row: "vpnEnable" }
            CoreSettingListItem { width: parent.width; home: card.cards; row: "vpnSystemProxy" }
            CoreSettingListItem { width: parent.width; home: card.cards; row: "tunStack" }
        }
    }
}
