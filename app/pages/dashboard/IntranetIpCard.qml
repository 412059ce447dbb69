import QtQuick
import Brindlewave

// "Intranet IP": the machine's local address; a small ring while it is
// read, "No network" without one.
CommonCard {
    id: card
    objectName: "intranetIpCard"

    property DashboardViewModel dashboard: null
    readonly property DashboardCardsModel cards: dashboard ? dashboard.cards : null
    readonly property string ipState: cards ? cards.localIpState : "loading"

    width: dashboard ? dashboard.cardWidthForColumns(1) : 160
    headerTitle: (L10n.revision, L10n.tr("intranetIP"))
    headerGlyph: "lan"

    CardValueLine {
        dashboard: card.dashboard
        width: card.width
        current: card.ipState === "loading" ? 1 : 0
        valueText: card.ipState === "none" ? (L10n.revision, L10n.tr("noNetwork")) : (card.cards ? card.cards.localIp : "")
    }
}
