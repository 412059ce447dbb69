import QtQuick
import QtQuick.Controls
import Brindlewave

// A switch card of the catalogue: its header, the word "Options" and a
// switch over one setting. Pressing the card opens `sheet` (a Component)
// titled like the card: at the bottom in a narrow window, else at the side.
CommonCard {
    id: card

    property DashboardViewModel dashboard: null
    readonly property DashboardCardsModel cards: dashboard ? dashboard.cards : null
    property string title
    property string sheetTitle: title
    property string glyph
    property bool switchedOn: false
    property Component sheet: null
    property bool compactSwitch: false
    property var shownSheet: null

    signal switched(bool value)

    width: dashboard ? dashboard.cardWidthForColumns(1) : 160
    headerTitle: title
    headerGlyph: glyph
    onClicked: {
        if (sheet)
            shownSheet = Sheets.showSheet(frame, card, {}, null)
    }

    Component {
        id: frame
        SwitchCardSheet {
            title: card.sheetTitle
            rows: card.sheet
        }
    }

    Item {
        readonly property real pad: card.dashboard ? card.dashboard.defaultCardPadding() : 16
        width: card.width
        implicitHeight: Math.max(optionsText.implicitHeight, toggle.implicitHeight) + pad
        OverflowTooltipText {
            id: optionsText
            objectName: "switchCardOptions"
            x: parent.pad
            anchors.verticalCenter: toggle.verticalCenter
            width: parent.width - parent.pad - toggle.width - 8
            text: (L10n.revision, L10n.tr("options"))
            maximumLineCount: 2
            font.pixelSize: 12 * Style.textScale
            color: Qt.rgba(AppColors.onSurface.r, AppColors.onSurface.g, AppColors.onSurface.b, 0.8)
        }
        Switch {
            id: toggle
            objectName: card.objectName + "Switch"
            anchors.right: parent.right
            anchors.rightMargin: parent.pad - 6
            y: 0
            scale: card.compactSwitch ? 0.9 : 1
            checked: card.switchedOn
            onToggled: {
                card.switched(checked)
                checked = Qt.binding(() => card.switchedOn)
            }
        }
    }
}
