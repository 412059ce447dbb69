import QtQuick
import QtQuick.Controls
import Brindlewave

// "Network detection": the detected IP under its country's flag; while a
// detection runs, a small ring; after a failed one, "timeout" in red.
CommonCard {
    id: card
    objectName: "networkDetectionCard"

    property DashboardViewModel dashboard: null
    readonly property DashboardCardsModel cards: dashboard ? dashboard.cards : null
    readonly property bool hasInfo: !!cards && cards.detectionHasInfo
    property var shownDialog: null

    width: dashboard ? dashboard.cardWidthForColumns(1) : 160

    function openHelp() {
        const root = PageText.windowContentOf(card)
        if (!root)
            return null
        shownDialog = help.createObject(root, { title: L10n.tr("tip"), message: L10n.tr("detectionTip"),
                                                cancelable: false })
        shownDialog.open()
        return shownDialog
    }
    Component {
        id: help
        CommonDialog { objectName: "detectionHelpDialog"; onClosed: Qt.callLater(() => destroy()) }
    }

    Column {
        width: card.width
        Item {
            objectName: "networkDetectionHeader"
            width: card.width
            height: (card.dashboard ? card.dashboard.measureLineHeight("titleMediumHeight") : 24) + 16
            Row {
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 16 - 8
                spacing: 0
                Text {
                    objectName: "detectionFlag"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: card.hasInfo
                    text: card.cards ? card.cards.detectionFlag : ""
                    font.family: "Twemoji"
                    font.pixelSize: 16 * Style.textScale
                    color: Qt.rgba(AppColors.onSurface.r, AppColors.onSurface.g, AppColors.onSurface.b, 0.8)
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !card.hasInfo
                    text: "language"
                    font.family: "Material Icons"
                    font.pixelSize: 20 * Style.textScale
                    color: AppColors.onSurfaceVariant
                }
                Item { width: 8; height: 1 }
                OverflowTooltipText {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 28 - 8 - 2 - helpButton.width
                    text: (L10n.revision, L10n.tr("networkDetection"))
                    font.pixelSize: 14 * Style.textScale
                    font.weight: Font.Medium
                    color: AppColors.onSurfaceVariant
                }
                Item { width: 2; height: 1 }
                AbstractButton {
                    id: helpButton
                    objectName: "detectionHelpButton"
                    anchors.verticalCenter: parent.verticalCenter
                    width: card.dashboard ? card.dashboard.scaledTextFactor(32) : 32
                    height: width
                    padding: 0
                    Accessible.name: "help"
                    onClicked: card.openHelp()
                    contentItem: Text {
                        text: "help_outline"
                        font.family: "Material Icons"
                        font.pixelSize: 18 * Style.textScale
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: AppColors.onSurfaceVariant
                    }
                }
            }
        }
        CardValueLine {
            dashboard: card.dashboard
            width: card.width
            current: card.hasInfo ? 0 : (card.cards && card.cards.detectionLoading ? 1 : 2)
            valueText: card.cards ? card.cards.detectionIp : ""
            failureText: "timeout"
            failureColor: "#F44336"
        }
    }
}
