import QtQuick
import QtQuick.Controls
import Brindlewave

// "代理模式": rule or global in one two-segment button, and what the chosen
// one means. A stored direct mode shows as rule and is corrected to rule after
// the next frame.
Item {
    id: card
    objectName: "proxyModeCard"

    property DashboardCardsModel cards: null
    readonly property string mode: cards ? cards.mode : "rule"

    // 4 above and below the card, 8 above and below its content.
    implicitHeight: content.implicitHeight + 16 + 8

    Rectangle {
        objectName: "proxyModeCardFace"
        y: 4
        width: card.width
        height: card.height - 8
        radius: 14
        color: Qt.tint(AppColors.surface, Qt.rgba(AppColors.surfaceVariant.r, AppColors.surfaceVariant.g,
                                                  AppColors.surfaceVariant.b, 0.45))
    }

    Connections {
        target: card.Window.window
        enabled: !!card.cards && card.cards.modeCorrectionPending
        function onFrameSwapped() { card.cards.frameDrawn() }
    }
    Connections {
        target: card.cards
        function onModeChanged() {
            if (card.cards.modeCorrectionPending && card.Window.window)
                card.Window.window.requestUpdate()
        }
    }

    Column {
        id: content
        x: 16
        y: 4 + 8
        width: card.width - 32
        spacing: 0

        Row {
            objectName: "proxyModeTitleRow"
            spacing: 8
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "alt_route"
                font.family: "Material Icons"
                font.pixelSize: 18
                color: AppColors.primary
            }
            Text {
                objectName: "proxyModeTitle"
                anchors.verticalCenter: parent.verticalCenter
                text: "代理模式"
                font.pixelSize: 14 * Style.textScale
                font.weight: 600
                color: AppColors.onSurface
            }
        }
        Item { width: 1; height: 8 }
        Rectangle {
            id: segments
            objectName: "proxyModeSegments"
            width: content.width
            height: 36
            radius: height / 2
            color: "transparent"
            border.width: 1
            border.color: AppColors.outline
            clip: true

            Row {
                anchors.fill: parent
                Repeater {
                    model: [
                        { mode: "rule", glyph: "call_split", label: "规则模式" },
                        { mode: "global", glyph: "public", label: "全局模式" }
                    ]
                    delegate: AbstractButton {
                        id: segment
                        required property var modelData
                        required property int index
                        objectName: "modeSegment_" + modelData.mode
                        readonly property bool selected: card.mode === modelData.mode
                        checkable: false
                        checked: selected
                        width: segments.width / 2
                        height: segments.height
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: modelData.label
                        onClicked: if (card.cards) card.cards.chooseMode(modelData.mode)

                        // The fill follows the outline's rounded outer end.
                        background: Item {
                            Rectangle {
                                anchors.fill: parent
                                anchors.margins: 1
                                radius: height / 2
                                visible: segment.selected
                                color: AppColors.secondaryContainer
                            }
                            Rectangle {
                                x: segment.index === 0 ? parent.width / 2 : 0
                                y: 1
                                width: parent.width / 2
                                height: parent.height - 2
                                visible: segment.selected
                                color: AppColors.secondaryContainer
                            }
                            Rectangle {
                                visible: segment.index === 1
                                width: 1; height: parent.height
                                color: AppColors.outline
                            }
                        }
                        contentItem: Item {
                            Row {
                                anchors.centerIn: parent
                                width: Math.min(implicitWidth, segment.width - 16)
                                spacing: 6
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: segment.selected ? "check" : segment.modelData.glyph
                                    font.family: "Material Icons"
                                    font.pixelSize: 18
                                    color: segment.selected ? AppColors.onSecondaryContainer : AppColors.onSurface
                                }
                                Text {
                                    id: segmentLabel
                                    objectName: "modeSegmentLabel_" + segment.modelData.mode
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: segment.modelData.label
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    font.pixelSize: 14 * Style.textScale
                                    font.weight: Font.Medium
                                    color: segment.selected ? AppColors.onSecondaryContainer : AppColors.onSurface
                                }
                                Rectangle {
                                    objectName: "recommendedPill"
                                    visible: segment.modelData.mode === "rule"
                                    anchors.verticalCenter: parent.verticalCenter
                                    anchors.verticalCenterOffset: -5
                                    width: pillText.implicitWidth + 8
                                    height: pillText.implicitHeight + 2
                                    radius: height / 2
                                    color: Qt.rgba(AppColors.primaryContainer.r, AppColors.primaryContainer.g,
                                                   AppColors.primaryContainer.b, 0.78)
                                    Text {
                                        id: pillText
                                        anchors.centerIn: parent
                                        text: "推荐"
                                        font.pixelSize: 10
                                        font.bold: true
                                        lineHeight: 1.0
                                        color: AppColors.primary
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
        Item { width: 1; height: 6 }
        Text {
            objectName: "proxyModeDescription"
            width: content.width
            text: card.cards ? card.cards.modeDescription : ""
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            lineHeight: 1.4
            font.pixelSize: 12 * Style.textScale
            readonly property string colorName: card.cards ? card.cards.modeDescriptionColor : "onSurfaceVariant"
            color: colorName.charAt(0) === "#" ? colorName : AppColors[colorName]
        }
    }
}
