import QtQuick
import Brindlewave

// "Stack mode": gvisor, system or mixed for the TUN section.
SettingsListItem {
    id: row
    objectName: "stackModeRow"
    property DashboardCardsModel cards: null
    width: parent ? parent.width : 0
    glyph: "layers"
    titleText: (L10n.revision, L10n.tr("stackMode"))
    subtitleText: cards ? cards.tunStack : ""
    delegate: ({
        type: "options",
        title: (L10n.revision, L10n.tr("stackMode")),
        options: ["gvisor", "system", "mixed"],
        value: row.cards ? row.cards.tunStack : "mixed",
        textOf: option => option,
        onChanged: option => { if (row.cards) row.cards.setTunStack(option) }
    })
}
