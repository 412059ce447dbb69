import QtQuick
import Brindlewave

// "Memory info": the app's and the core's memory together, sampled every 2 s
// while the window draws; a press asks the core to collect garbage.
CommonCard {
    id: card
    objectName: "memoryInfoCard"

    property DashboardViewModel dashboard: null
    readonly property alias sampler: sampler

    width: dashboard ? dashboard.cardWidthForColumns(1) : 160
    headerTitle: (L10n.revision, L10n.tr("memoryInfo"))
    headerGlyph: "memory"
    onClicked: sampler.forceGc()

    Item {
        width: card.width
        implicitHeight: (card.dashboard ? card.dashboard.measureLineHeight("bodyMediumHeight") : 20) + 2 + 12
        MemoryCardSampler { id: sampler; objectName: "memorySampler" }
        Row {
            x: 16
            spacing: 8
            Text {
                objectName: "memoryValue"
                text: sampler.valueText
                font.pixelSize: 15 * Style.textScale
                color: Qt.rgba(AppColors.onSurface.r, AppColors.onSurface.g, AppColors.onSurface.b, 0.8)
            }
            Text {
                objectName: "memoryUnit"
                text: sampler.unitText
                font.pixelSize: 15 * Style.textScale
                color: Qt.rgba(AppColors.onSurface.r, AppColors.onSurface.g, AppColors.onSurface.b, 0.8)
            }
        }
    }
}
