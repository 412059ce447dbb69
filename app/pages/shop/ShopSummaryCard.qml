import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The account's plan summary at the top of the shop: the headline, the
// plan's chips and the hint. It has no action.
Rectangle {
    id: card

    property var model: null
    readonly property bool ready: model !== null

    objectName: "shopSummaryCard"
    radius: 12
    color: AppColors.surfaceVariant
    implicitHeight: column.implicitHeight + 28

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 14
        spacing: 8
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            Text {
                text: "workspace_premium"
                font.family: "Material Icons"
                font.pixelSize: 22
                color: AppColors.primary
            }
            Label {
                objectName: "shopSummaryHeadline"
                text: card.ready ? card.model.summaryHeadline : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: AppColors.onSurface
                Layout.fillWidth: true
            }
        }
        Flow {
            spacing: 8
            Layout.fillWidth: true
            Repeater {
                model: card.ready ? card.model.summaryChips : []
                Label {
                    required property var modelData
                    objectName: "shopSummaryChip_" + modelData.kind
                    text: modelData.text
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: modelData.urgent ? "#D32F2F" : AppColors.onSurfaceVariant
                }
            }
        }
        Label {
            objectName: "shopSummaryHint"
            visible: text !== ""
            text: card.ready ? card.model.summaryHint : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: card.ready && card.model.summaryBlocked ? AppColors.error : AppColors.onSurfaceVariant
            Layout.fillWidth: true
        }
    }
}
