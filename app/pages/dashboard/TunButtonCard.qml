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
    // The same rows as the settings pages: each writes its one field.
    sheet: Component {
        Column {
            width: parent ? parent.width : 0
            CoreSettingListItem { width: parent.width; home: card.cards; row: "tunEnable" }
            CoreSettingListItem { width: parent.width; home: card.cards; row: "autoSetSystemDns" }
            CoreSettingListItem { width: parent.width; home: card.cards; row: "tunStack" }
        }
    }
}
