import QtQuick
import Brindlewave

// "Traffic usage": the account's total up and down as a ring (each plus 1,
// so a zero total still draws) with its legend, and as two lines.
CommonCard {
    id: card
    objectName: "trafficUsageCard"

    property DashboardViewModel dashboard: null
    readonly property DashboardCardsModel cards: dashboard ? dashboard.cards : null
    readonly property real upBytes: cards ? cards.uploadTotal : 0
    readonly property real downBytes: cards ? cards.downloadTotal : 0
    readonly property color upColour: cards
        ? cards.accentColour("darken3PrimaryContainer", AppColors.primaryContainer.toString(),
                             AppColors.secondaryContainer.toString(), AppColors.dark)
        : AppColors.primaryContainer
    readonly property color downColour: cards
        ? cards.accentColour("darken2SecondaryContainer", AppColors.primaryContainer.toString(),
                             AppColors.secondaryContainer.toString(), AppColors.dark)
        : AppColors.secondaryContainer

    width: dashboard ? dashboard.cardWidthForColumns(2) : 320
    headerTitle: (L10n.revision, L10n.tr("trafficUsage"))
    headerGlyph: "data_usage"

    Column {
        id: body
        width: card.width
        leftPadding: 16
        rightPadding: 16
        bottomPadding: 12
        readonly property real inner: width - 32

        Row {
            id: top
            topPadding: 12
            bottomPadding: 12
            spacing: 8
            DonutChart {
                id: ring
                objectName: "trafficRing"
                width: 72; height: 72
                duration: 300
                segments: [{ value: card.upBytes + 1, color: card.upColour }, { value: card.downBytes + 1, color: card.downColour }]
            }
            Column {
                id: legend
                objectName: "trafficLegend"
                readonly property real room: body.inner - ring.width - 8
                readonly property real needed: Math.max(PageText.measureTextWidth(L10n.tr("upload"), uploadWord.font),
                                                        PageText.measureTextWidth(L10n.tr("download"), uploadWord.font)) + 24
                visible: needed <= room
                anchors.verticalCenter: ring.verticalCenter
                spacing: 4
                Row {
                    spacing: 4
                    Rectangle { width: 8; height: 20; radius: 3; color: card.upColour }
                    Text { id: uploadWord; text: (L10n.revision, L10n.tr("upload")); font.pixelSize: 12 * Style.textScale; color: AppColors.onSurface; anchors.verticalCenter: parent.verticalCenter }
                }
                Row {
                    spacing: 4
                    Rectangle { width: 8; height: 20; radius: 3; color: card.downColour }
                    Text { text: (L10n.revision, L10n.tr("download")); font.pixelSize: 12 * Style.textScale; color: AppColors.onSurface; anchors.verticalCenter: parent.verticalCenter }
                }
            }
        }
        Repeater {
            model: [
                { name: "upload", glyph: "arrow_upward", bytes: card.upBytes, colour: card.upColour },
                { name: "download", glyph: "arrow_downward", bytes: card.downBytes, colour: card.downColour }
            ]
            delegate: Item {
                required property var modelData
                required property int index
                width: body.inner
                height: Math.max(valueText.implicitHeight, 20) + (index === 1 ? 8 : 0)
                Row {
                    y: index === 1 ? 8 : 0
                    spacing: 8
                    Text { text: modelData.glyph; font.family: "Material Icons"; font.pixelSize: 14; color: modelData.colour }
                    Text {
                        id: valueText
                        objectName: "trafficValue_" + modelData.name
                        text: PageText.formatBytes(modelData.bytes).split(" ")[0]
                        maximumLineCount: 2
                        font.pixelSize: 12 * Style.textScale
                        color: AppColors.onSurface
                    }
                }
                Text {
                    objectName: "trafficUnit_" + modelData.name
                    anchors.right: parent.right
                    y: index === 1 ? 8 : 0
                    text: PageText.formatBytes(modelData.bytes).split(" ")[1]
                    font.pixelSize: 12 * Style.textScale
                    color: Qt.rgba(AppColors.onSurface.r, AppColors.onSurface.g, AppColors.onSurface.b, 153 / 255)
                }
            }
        }
    }
}
