import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// One plan of the catalogue. `card` is what the shop page's model drew of the
// plan (accent, ribbon, title, prices, tag, chips and the upgrade label);
// buy and upgrade go back to the page. Texts come from the service and are
// drawn as plain text.
Rectangle {
    id: root

    property var card: ({})
    signal buyClicked()
    signal upgradeClicked()

    readonly property color accent: root.card.accent === "orange" ? "#EF6C00"
                                    : root.card.accent === "purple" ? "#7B1FA2" : "#2E7D32"
    readonly property bool hasUpgrade: (root.card.upgradeLabel || "") !== ""

    objectName: "planCard"
    radius: 12
    color: AppColors.surface
    border.width: root.card.ribbon ? 2 : 1
    border.color: root.card.ribbon ? accent : AppColors.outlineVariant
    implicitHeight: body.implicitHeight + 32

    Rectangle {
        objectName: "planRibbon"
        visible: (root.card.ribbon || "") !== ""
        anchors.top: parent.top
        anchors.right: parent.right
        width: ribbonText.implicitWidth + 16
        height: ribbonText.implicitHeight + 6
        color: root.accent
        radius: 8
        Label {
            id: ribbonText
            anchors.centerIn: parent
            text: root.card.ribbon || ""
            color: "white"
            font.bold: true
            font.pixelSize: 11
        }
    }

    ColumnLayout {
        id: body
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        Label {
            objectName: "planTitle"
            text: root.card.title || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.weight: Font.DemiBold
            font.pixelSize: 16
            color: AppColors.onSurface
            Layout.fillWidth: true
            Layout.rightMargin: 40
        }
        Flow {
            spacing: 8
            Layout.fillWidth: true
            Label {
                objectName: "planPrice"
                text: root.card.priceText || ""
                font.bold: true
                font.pixelSize: 20
                color: root.accent
            }
            Label {
                objectName: "planOriginalPrice"
                visible: text !== ""
                text: root.card.originalPriceText || ""
                font.strikeout: true
                color: AppColors.onSurfaceVariant
            }
            Rectangle {
                visible: (root.card.discountTag || "") !== ""
                radius: 4
                color: root.card.legacy ? "#E64A19" : root.accent
                width: tagText.implicitWidth + 10
                height: tagText.implicitHeight + 4
                Label {
                    id: tagText
                    objectName: "planDiscountTag"
                    anchors.centerIn: parent
                    text: root.card.discountTag || ""
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 11
                }
            }
        }
        Flow {
            spacing: 6
            visible: chips.count > 0
            Layout.fillWidth: true
            Repeater {
                id: chips
                model: root.card.chips || []
                Rectangle {
                    required property string modelData
                    radius: 6
                    color: AppColors.surfaceVariant
                    width: chipText.implicitWidth + 12
                    height: chipText.implicitHeight + 6
                    Label {
                        id: chipText
                        anchors.centerIn: parent
                        text: parent.modelData
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: AppColors.onSurfaceVariant
                    }
                }
            }
        }
        RowLayout {
            spacing: 8
            Layout.fillWidth: true
            FilledActionButton {
                objectName: "planBuyButton"
                text: "立即购买"
                fillColor: root.accent
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                onClicked: root.buyClicked()
            }
            FilledActionButton {
                objectName: "planUpgradeButton"
                visible: root.hasUpgrade
                outlined: true
                fillColor: root.accent
                text: root.card.upgradeLabel || ""
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                onClicked: root.upgradeClicked()
            }
        }
    }
}
