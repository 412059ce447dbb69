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
    // The same rows as the settings pages: each writes its one field.
    sheet: Component {
        Column {
            width: parent ? parent.width : 0
            CoreSettingListItem { width: parent.width; home: card.cards; row: "systemProxy" }
            CoreSettingListItem { width: parent.width; home: card.cards; row: "bypassDomain" }
        }
    }
}
