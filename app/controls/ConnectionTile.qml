import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// One connection in the connections and requests lists: where it goes, one
// summary line, and the chain of proxies as chips. The page hands in the
// texts (made by its formatters) and what a tap opens; a chip tap reports its
// entry instead.
SettingsListItem {
    id: tile

    property string summaryText
    property var chains: []
    // Opens the details; the page passes the view it shows (live or fixed).
    property var openDetails: null
    property Item trailing: null
    signal keywordTapped(string keyword)

    objectName: "connectionTile"
    onTapped: if (typeof openDetails === "function") openDetails()
    onTrailingChanged: if (trailing) trailing.parent = trailingHolder

    FontMetrics {
        id: smallBody
        font.pixelSize: Math.round(12 * Style.textScale)
    }

    contentItem: ColumnLayout {
        spacing: 2
        Text {
            objectName: "connectionTitle"
            Layout.fillWidth: true
            text: tile.titleText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: AppColors.onSurface
            font.pixelSize: Math.round(16 * Style.textScale)
        }
        Text {
            objectName: "connectionSummary"
            Layout.fillWidth: true
            text: tile.summaryText
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            color: AppColors.onSurfaceVariant
            font.pixelSize: Math.round(14 * Style.textScale)
        }
        RowLayout {
            objectName: "chainRow"
            Layout.fillWidth: true
            Layout.preferredHeight: smallBody.height + 20
            spacing: 8
            ListView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                orientation: ListView.Horizontal
                spacing: 6
                clip: true
                model: tile.chains
                delegate: AbstractButton {
                    required property string modelData
                    required property int index
                    objectName: "chainChip_" + index
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    height: smallBody.height + 12
                    padding: 8
                    topPadding: 6
                    bottomPadding: 6
                    onClicked: tile.keywordTapped(modelData)
                    background: Rectangle {
                        radius: 8
                        color: "transparent"
                        border.color: AppColors.outlineVariant
                    }
                    contentItem: Text {
                        text: modelData
                        textFormat: Text.PlainText
                        font: smallBody.font
                        color: AppColors.onSurfaceVariant
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
            Item {
                id: trailingHolder
                Layout.preferredWidth: childrenRect.width
                Layout.fillHeight: true
                visible: tile.trailing !== null
            }
        }
    }
}
