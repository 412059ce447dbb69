import QtQuick
import QtQuick.Controls
import Brindlewave

// The catalogue's "Outbound mode" card: one radio row per offered mode.
CommonCard {
    id: card
    objectName: "outboundModeCard"

    property DashboardViewModel dashboard: null
    readonly property DashboardCardsModel cards: dashboard ? dashboard.cards : null
    readonly property real k: dashboard ? dashboard.scaledTextFactor(1) : 1
    readonly property real rowHeight: (dashboard ? dashboard.measureLineHeight("bodyMediumHeight") : 20) + 16

    width: dashboard ? dashboard.cardWidthForColumns(2) : 320
    headerTitle: (L10n.revision, L10n.tr("outboundMode"))
    headerGlyph: "call_split"

    Column {
        width: card.width
        topPadding: 12
        bottomPadding: 12
        Repeater {
            model: ["rule", "global"]
            delegate: Item {
                id: modeRow
                required property string modelData
                width: card.width
                height: card.rowHeight
                RadioButton {
                    objectName: "outboundModeRadio_" + modeRow.modelData
                    x: 12 * card.k
                    width: parent.width - x - 16 * card.k
                    height: parent.height
                    checked: !!card.cards && card.cards.mode === modeRow.modelData
                    text: (L10n.revision, L10n.tr(modeRow.modelData))
                    font.pixelSize: 14 * Style.textScale
                    font.weight: Font.Medium
                    onToggled: {
                        if (card.cards)
                            card.cards.chooseMode(modeRow.modelData)
                        checked = Qt.binding(() => !!card.cards && card.cards.mode === modeRow.modelData)
                    }
                }
            }
        }
    }
}
