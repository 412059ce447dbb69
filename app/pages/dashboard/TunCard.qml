import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// "虚拟网卡 (TUN)": the TUN setting's switch and whether TUN is in effect:
// off, waiting for the connection, on but not yet in effect, or on.
Item {
    id: card
    objectName: "tunCard"

    property DashboardCardsModel cards: null
    readonly property string tunState: cards ? cards.tunState : "off"
    readonly property bool isOn: tunState === "on"
    readonly property color stateColor: isOn ? "#388E3C" : AppColors.onSurfaceVariant

    implicitHeight: Math.max(row.implicitHeight, 40) + 4 + 8

    Rectangle {
        objectName: "tunCardFace"
        y: 4
        width: card.width
        height: card.height - 8
        radius: 14
        color: Qt.tint(AppColors.surface, Qt.rgba(AppColors.surfaceVariant.r, AppColors.surfaceVariant.g,
                                                  AppColors.surfaceVariant.b, 0.45))
    }

    Row {
        id: row
        x: 16
        y: 4 + 2
        width: card.width - 16 - 8
        spacing: 0

        Text {
            objectName: "tunIcon"
            anchors.verticalCenter: parent.verticalCenter
            text: "vpn_lock"
            font.family: "Material Icons"
            font.pixelSize: 18
            color: card.stateColor
        }
        Item { width: 12; height: 1 }
        Column {
            id: block
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - 18 - 12 - toggle.width
            topPadding: 8
            bottomPadding: 8

            Flow {
                width: block.width
                spacing: 0
                Text {
                    objectName: "tunTitle"
                    text: "虚拟网卡 (TUN)"
                    font.pixelSize: 14 * Style.textScale
                    font.weight: 600
                    color: AppColors.onSurface
                }
                Item { width: 4; height: 1 }
                Text {
                    id: info
                    objectName: "tunInfoIcon"
                    text: "info_outline"
                    font.family: "Material Icons"
                    font.pixelSize: 14
                    color: AppColors.onSurfaceVariant
                    opacity: 0.7
                    height: parent.children[0].height
                    verticalAlignment: Text.AlignVCenter
                    HoverHandler { id: infoHover }
                    ToolTip {
                        id: tip
                        objectName: "tunTooltip"
                        visible: infoHover.hovered
                        delay: 200
                        timeout: 8000
                        padding: 0
                        background: Rectangle { radius: 8; color: AppColors.inverseSurface }
                        contentItem: Text {
                            objectName: "tunTooltipText"
                            text: card.cards ? card.cards.tunDescription : ""
                            width: Math.min(implicitWidth, 320 - 24)
                            leftPadding: 12; rightPadding: 12; topPadding: 10; bottomPadding: 10
                            wrapMode: Text.Wrap
                            lineHeight: 1.5
                            font.pixelSize: 12 * Style.textScale
                            color: AppColors.onInverseSurface
                        }
                    }
                }
                Item { visible: card.tunState !== "off"; width: 10; height: 1 }
                Row {
                    objectName: "tunStatusMark"
                    visible: card.tunState !== "off"
                    spacing: 5
                    height: parent.children[0].height
                    Rectangle {
                        objectName: "tun-status-dot"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 6; height: 6; radius: 3
                        color: card.stateColor
                    }
                    Text {
                        objectName: "tunStatusText"
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.cards ? card.cards.tunStatusText : ""
                        font.pixelSize: 11 * Style.textScale
                        font.weight: 600
                        maximumLineCount: 2
                        color: card.stateColor
                    }
                }
            }
            Item { width: 1; height: 2 }
            Text {
                objectName: "tunShortDescription"
                width: block.width
                text: card.cards ? card.cards.tunShortDescription : ""
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                font.pixelSize: 12 * Style.textScale
                color: AppColors.onSurfaceVariant
            }
        }
        Switch {
            id: toggle
            objectName: "tunSwitch"
            anchors.verticalCenter: parent.verticalCenter
            checked: !!card.cards && card.cards.tunSetting
            onToggled: {
                if (card.cards)
                    card.cards.setSwitch("tun", checked)
                checked = Qt.binding(() => !!card.cards && card.cards.tunSetting)
            }
            // Green only while TUN is in effect; otherwise the muted look.
            Material.accent: card.isOn ? "#4CAF50" : AppColors.outline
        }
    }
}
