import QtQuick
import Brindlewave

// "Network speed": the newest sample as text and the samples as a line,
// drawn without animation.
CommonCard {
    id: card
    objectName: "networkSpeedCard"

    property DashboardViewModel dashboard: null
    readonly property DashboardCardsModel cards: dashboard ? dashboard.cards : null

    width: dashboard ? dashboard.cardWidthForColumns(2) : 320
    height: 150

    // The chart takes its points normalised to 0..1 both ways.
    function normalised(points) {
        let maxX = 1, maxY = 0
        for (const p of points) {
            maxX = Math.max(maxX, p.x)
            maxY = Math.max(maxY, p.y)
        }
        return points.map(p => Qt.point(p.x / maxX, maxY > 0 ? p.y / maxY : 0))
    }

    Item {
        width: card.width
        height: card.height
        Row {
            id: header
            objectName: "networkSpeedHeader"
            width: parent.width
            InfoHeader {
                width: parent.width - speed.width - 8 - 16
                title: (L10n.revision, L10n.tr("networkSpeed"))
                glyph: "speed"
                topInset: 12
            }
            Item { width: 8; height: 1 }
            Text {
                id: speed
                objectName: "networkSpeedText"
                y: 12
                text: card.cards ? card.cards.speedText : ""
                font.pixelSize: 12 * Style.textScale
                color: Qt.rgba(AppColors.onSurfaceVariant.r, AppColors.onSurfaceVariant.g,
                               AppColors.onSurfaceVariant.b, 204 / 255)
            }
        }
        SparklineChart {
            objectName: "networkSpeedChart"
            x: 0
            y: header.height + 8
            width: parent.width
            height: parent.height - y
            duration: 0
            color: AppColors.primary
            points: card.cards ? card.normalised(card.cards.speedPoints) : []
        }
    }
}
