import QtQuick
import QtQuick.Controls
import Brindlewave

// The catalogue's sliding mode switch: one segment per offered mode, the
// thumb and the bar below in the mode's colour.
CommonCard {
    id: card
    objectName: "outboundModeSwitchCard"

    property DashboardViewModel dashboard: null
    readonly property DashboardCardsModel cards: dashboard ? dashboard.cards : null
    readonly property string mode: cards ? cards.mode : "rule"
    readonly property color modeColour: mode === "global"
        ? (cards ? cards.accentColour("darken3PrimaryContainer", AppColors.primaryContainer.toString(),
                                      AppColors.secondaryContainer.toString(), AppColors.dark)
                 : AppColors.primaryContainer)
        : AppColors.secondaryContainer
    readonly property color modeText: mode === "global" ? AppColors.onPrimaryContainer : AppColors.onSecondaryContainer
    readonly property real segmentHeight: dashboard
        ? dashboard.cardWidthForColumns(1) - dashboard.scaledTextFactor(8) - 24 : 120

    width: dashboard ? dashboard.cardWidthForColumns(1) : 160

    Column {
        width: card.width
        Item {
            width: card.width
            height: card.segmentHeight + 24
            Rectangle {
                id: track
                x: 12; y: 12
                width: parent.width - 24
                height: card.segmentHeight
                radius: 10
                color: Qt.rgba(AppColors.onSurface.r, AppColors.onSurface.g, AppColors.onSurface.b, 0.06)
                Rectangle {
                    objectName: "modeSwitchThumb"
                    width: track.width / 2
                    height: track.height
                    radius: 10
                    x: card.mode === "global" ? track.width / 2 : 0
                    color: card.modeColour
                    Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
                }
                Row {
                    anchors.fill: parent
                    Repeater {
                        model: ["rule", "global"]
                        delegate: AbstractButton {
                            id: seg
                            required property string modelData
                            objectName: "modeSwitchSegment_" + modelData
                            width: track.width / 2
                            height: track.height
                            padding: 4
                            onClicked: if (card.cards) card.cards.chooseMode(modelData)
                            contentItem: Text {
                                text: (L10n.revision, L10n.tr(seg.modelData))
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                                elide: Text.ElideRight
                                font.pixelSize: 15 * Style.textScale
                                font.weight: Font.Medium
                                color: card.mode === seg.modelData ? card.modeText : AppColors.onSurface
                            }
                        }
                    }
                }
            }
        }
        Rectangle {
            objectName: "modeSwitchBar"
            width: card.width
            height: card.dashboard ? card.dashboard.scaledTextFactor(16) : 16
            color: Qt.rgba(card.modeColour.r, card.modeColour.g, card.modeColour.b, 128 / 255)
        }
    }
}
