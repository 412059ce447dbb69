import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// Where the signed-in account stands: its plan, one status line, a detail
// line and the traffic when they apply, and a refresh. A tap opens the shop.
// Without a user it takes no room.
Item {
    id: card
    objectName: "accountSummaryCard"

    property QtObject model: ownModel
    AccountSummaryCardModel { id: ownModel }

    visible: card.model.present
    implicitHeight: visible ? box.implicitHeight : 0

    AccountRefreshControl {
        id: refresher
        mounted: card.visible
        onSnackBarRequested: (text, ms) => Sheets.showSnackBar(text, card, ms)
    }

    Rectangle {
        id: box
        objectName: "accountSummaryBox"
        width: card.width
        implicitHeight: content.implicitHeight + 24
        radius: 12
        color: card.model.attention ? AppColors.errorContainer : AppColors.surfaceVariant
        border.width: 1
        border.color: card.model.attention ? AppColors.error : AppColors.outlineVariant

        MouseArea {
            objectName: "accountSummaryTap"
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: card.model.openShop(Sheets.navigatorOf(card))
        }

        ColumnLayout {
            id: content
            x: 14
            y: 12
            width: parent.width - 28
            spacing: 6

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                PlanBadge {
                    label: card.model.planLabel
                    attention: card.model.attention
                }
                Text {
                    objectName: "accountHeadline"
                    Layout.fillWidth: true
                    text: card.model.headline
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.pixelSize: 14 * Style.textScale
                    font.weight: Font.DemiBold
                    color: card.model.attention ? AppColors.onErrorContainer : AppColors.onSurface
                }
                Item {
                    implicitWidth: 36
                    implicitHeight: 36
                    BusyIndicator {
                        objectName: "accountRefreshSpinner"
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        visible: card.model.refreshing
                        running: visible
                    }
                    AppIconButton {
                        objectName: "accountRefreshButton"
                        anchors.centerIn: parent
                        implicitWidth: 36
                        implicitHeight: 36
                        visible: !card.model.refreshing
                        glyph: "\ue5d5"
                        iconColor: card.model.attention ? AppColors.onErrorContainer : AppColors.onSurfaceVariant
                        ToolTip.visible: hovered
                        ToolTip.text: "刷新账户信息"
                        onClicked: refresher.refresh()
                    }
                }
                Text {
                    objectName: "accountChevron"
                    text: "\ue5cc"
                    font.family: "Material Icons"
                    font.pixelSize: 20
                    color: card.model.attention ? AppColors.onErrorContainer : AppColors.onSurfaceVariant
                }
            }
            Text {
                objectName: "accountDetail"
                Layout.fillWidth: true
                visible: card.model.detail !== ""
                text: card.model.detail
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 12 * Style.textScale
                color: card.model.attention ? AppColors.onErrorContainer : AppColors.onSurfaceVariant
            }
            TrafficQuotaBar {
                objectName: "accountUsageBar"
                Layout.fillWidth: true
                visible: card.model.showUsage
                used: card.model.used
                total: card.model.total
            }
        }
    }
}
