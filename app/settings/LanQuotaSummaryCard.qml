import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// The quota at the top of the LAN device page; in the error colours while a
// device is blocked.
Rectangle {
    id: card

    property var model: null
    readonly property bool blocked: model !== null && model.anyBlocked

    objectName: "lanQuotaSummaryCard"
    radius: 14
    color: blocked ? AppColors.errorContainer : AppColors.surfaceVariant
    implicitHeight: content.implicitHeight + 28

    ColumnLayout {
        id: content
        x: 14
        y: 14
        width: card.width - 28
        spacing: 0

        Text {
            objectName: "lanQuotaHeadline"
            Layout.fillWidth: true
            text: card.model ? card.model.headline : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.weight: 700
            font.pixelSize: Math.round(15 * Style.textScale)
            color: card.blocked ? AppColors.onErrorContainer : AppColors.onSurface
        }
        Item { implicitHeight: 6 }
        Text {
            objectName: "lanQuotaDetail"
            Layout.fillWidth: true
            text: card.model ? card.model.detail : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Math.round(13 * Style.textScale)
            color: card.blocked ? AppColors.onErrorContainer : AppColors.outline
        }
        Item { implicitHeight: 10 }
        Button {
            objectName: "lanQuotaUpgrade"
            Layout.alignment: Qt.AlignRight
            flat: true
            text: "升级套餐"
            onClicked: if (card.model) card.model.openShop(card)
            contentItem: Row {
                spacing: 6
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "upgrade"
                    font.family: "Material Icons"
                    font.pixelSize: 18
                    color: AppColors.primary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "升级套餐"
                    textFormat: Text.PlainText
                    font.pixelSize: Math.round(14 * Style.textScale)
                    color: AppColors.primary
                }
            }
        }
    }
}
