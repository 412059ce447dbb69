import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// One switch to turn off in the other program: a numbered badge, the switch's
// name with its English name, and why it matters. The switches that must be
// off carry a tinted border and the "必关" tag.
Rectangle {
    id: step

    property string number
    property string title
    property string englishName
    property string note
    property bool mustClose: false

    objectName: "proxySwitchStep" + number
    implicitHeight: row.implicitHeight + 24
    radius: 10
    color: AppColors.surface
    border.width: 1
    border.color: mustClose ? Qt.rgba(AppColors.error.r, AppColors.error.g, AppColors.error.b, 0.25) : "transparent"

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 12

        Rectangle {
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            Layout.alignment: Qt.AlignTop
            radius: 12
            color: AppColors.primaryContainer

            Text {
                objectName: "switchStepNumber"
                anchors.centerIn: parent
                text: step.number
                textFormat: Text.PlainText
                color: AppColors.onPrimaryContainer
                font.pixelSize: 12
                font.bold: true
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            // Wraps as a whole, so a long English name takes the tag with it
            // to the next line.
            Flow {
                Layout.fillWidth: true
                spacing: 6

                Label {
                    objectName: "switchStepTitle"
                    text: step.title
                    textFormat: Text.PlainText
                    font.pixelSize: 14 * Style.textScale
                    font.weight: Font.DemiBold
                    color: AppColors.onSurface
                }
                Label {
                    objectName: "switchStepEnglish"
                    width: Math.min(implicitWidth, parent.width)
                    text: "/ " + step.englishName
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13 * Style.textScale
                    color: AppColors.onSurfaceVariant
                }
                Rectangle {
                    objectName: "switchStepTag"
                    visible: step.mustClose
                    width: tag.implicitWidth + 10
                    height: tag.implicitHeight + 4
                    radius: 4
                    color: AppColors.errorContainer

                    Text {
                        id: tag
                        anchors.centerIn: parent
                        text: "必关"
                        color: AppColors.onErrorContainer
                        font.pixelSize: 10
                    }
                }
            }
            Label {
                objectName: "switchStepNote"
                Layout.fillWidth: true
                text: step.note
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12 * Style.textScale
                color: AppColors.onSurfaceVariant
            }
        }
    }
}
