import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// One finding in the diagnosis page's list: warning in the tertiary accent,
// every other status in the error accent; the advice in a tinted box; the
// button only when the finding has both a label and an action.
Rectangle {
    id: card
    objectName: "diagnosticFindingCard"

    property QtObject finding: null
    readonly property color accent: finding && finding.warningAccent ? AppColors.tertiary : AppColors.error

    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: AppColors.surface
    border.width: 1
    border.color: accent

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 8

        RowLayout {
            spacing: 8
            Label {
                objectName: card.objectName + "Icon"
                text: card.finding && card.finding.warningAccent ? "warning" : "error"
                font.family: "Material Icons"
                font.pixelSize: 20
                color: card.accent
            }
            Label {
                objectName: card.objectName + "Title"
                Layout.fillWidth: true
                text: card.finding ? card.finding.title : ""
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
        }
        Label {
            objectName: card.objectName + "Detail"
            Layout.fillWidth: true
            text: card.finding ? card.finding.detail : ""
            font.pixelSize: 12
            color: AppColors.onSurfaceVariant
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        Rectangle {
            objectName: card.objectName + "Advice"
            visible: card.finding !== null && card.finding.hasAdvice
            Layout.fillWidth: true
            Layout.preferredHeight: advice.implicitHeight + 16
            radius: 8
            color: Qt.rgba(card.accent.r, card.accent.g, card.accent.b, 0.08)
            RowLayout {
                id: advice
                anchors.fill: parent
                anchors.margins: 8
                spacing: 6
                Label {
                    text: "lightbulb"
                    font.family: "Material Icons"
                    font.pixelSize: 16
                    color: card.accent
                }
                Label {
                    Layout.fillWidth: true
                    text: card.finding ? card.finding.advice : ""
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
            }
        }
        Button {
            objectName: card.objectName + "Button"
            visible: card.finding !== null && card.finding.showButton
            Layout.alignment: Qt.AlignRight
            flat: true
            text: "\u2197 " + (card.finding ? card.finding.actionLabel : "")
            onClicked: card.finding.runAction()
        }
    }
}
