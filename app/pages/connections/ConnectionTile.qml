import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// One connection in the connections and requests lists: where it goes, one
// detail line, the chain of proxies as chips and, where programs have icons,
// the process's icon. Given the core's record (`tracker`), the row works its
// texts out itself; a chip or icon tap reports its text instead of opening.
SettingsListItem {
    id: tile

    // The connection as the list model hands it over, or null when the
    // texts are given directly.
    property var tracker: null
    property bool showTrafficTotals: false
    property string summaryText: tracker
        ? (L10n.revision, ConnectionRowText.ageTick, ConnectionRowText.detailText(tracker, showTrafficTotals)) : ""
    property var chains: tracker ? ConnectionRowText.chains(tracker) : []
    readonly property string processName: tracker ? ConnectionRowText.processName(tracker) : ""
    // Opens the connection's details; the page fills it with the view it
    // shows (live or fixed).
    property var openConnectionDetails: null
    property Item trailing: null
    signal keywordTapped(string keyword)

    objectName: "connectionTile"
    titleText: tracker ? ConnectionRowText.targetText(tracker) : ""
    onTapped: if (typeof openConnectionDetails === "function") openConnectionDetails()
    onTrailingChanged: if (trailing) trailing.parent = trailingHolder

    FontMetrics {
        id: smallBody
        font.pixelSize: Math.round(12 * Style.textScale)
    }

    contentItem: RowLayout {
        spacing: 12
        PackageIconView {
            objectName: "connectionProcessIcon"
            visible: ConnectionRowText.processIconShown
            Layout.preferredWidth: 42
            Layout.preferredHeight: 42
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            Layout.alignment: Qt.AlignVCenter
            packageName: visible ? tile.processName : ""
            TapHandler {
                onTapped: if (tile.processName.length > 0) tile.keywordTapped(tile.processName)
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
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
}
