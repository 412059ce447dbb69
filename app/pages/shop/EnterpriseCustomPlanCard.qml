import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The enterprise tab's teaser of the custom plan. `teaser` is the shop page
// model's customTeaser ({title, lowestPrice, chips, showManage}); the whole
// card and its button open the custom plan page.
Rectangle {
    id: card
    objectName: "enterpriseCustomPlanCard"

    property var teaser: ({})
    signal tapped()
    signal manageClicked()

    radius: 12
    color: AppColors.surface
    border.color: "#B39DDB"
    implicitHeight: column.implicitHeight + 24

    MouseArea {
        objectName: "enterpriseCustomPlanCardArea"
        anchors.fill: parent
        onClicked: card.tapped()
    }

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        Label {
            objectName: "enterpriseTeaserTitle"
            text: card.teaser.title || ""
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            font.bold: true
            color: AppColors.onSurface
            Layout.fillWidth: true
        }
        RowLayout {
            visible: (card.teaser.lowestPrice || "") !== ""
            spacing: 2
            Label {
                objectName: "enterpriseTeaserPrice"
                text: "¥" + (card.teaser.lowestPrice || "")
                font.bold: true
                font.pixelSize: 20
                color: "#7B1FA2"
            }
            Label { text: "起"; color: AppColors.onSurfaceVariant }
        }
        Flow {
            visible: (card.teaser.chips || []).length > 0
            spacing: 6
            Layout.fillWidth: true
            Repeater {
                model: card.teaser.chips || []
                Rectangle {
                    required property string modelData
                    radius: 10
                    color: "#F3E5F5"
                    implicitWidth: chip.implicitWidth + 16
                    implicitHeight: chip.implicitHeight + 6
                    Label { id: chip; anchors.centerIn: parent; text: modelData; textFormat: Text.PlainText; font.pixelSize: 12; color: "#6A1B9A" }
                }
            }
        }
        Button {
            objectName: "enterpriseManageMembers"
            visible: card.teaser.showManage === true
            flat: true
            icon.name: "group"
            text: "管理成员"
            onClicked: card.manageClicked()
        }
        FilledActionButton {
            objectName: "enterpriseCustomizeButton"
            text: "立即定制"
            fillColor: "#7B1FA2"
            Layout.fillWidth: true
            onClicked: card.tapped()
        }
    }
}
