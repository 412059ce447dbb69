import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// One hint about the machine inside the recovery dialog: a tinted box with
// the information icon and the message, and the fix button only when the
// hint names one. Without an action the button stays, disabled; while busy
// a small ring takes the label's place.
Rectangle {
    id: box
    objectName: "recoveryHintBox"

    property string message
    property string actionLabel
    property bool hasAction: false
    property bool busy: false
    signal actionTriggered()

    implicitHeight: column.implicitHeight + 24
    radius: 10
    color: Qt.alpha(AppColors.primary, 0.08)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Label {
                objectName: "recoveryHintIcon"
                Layout.alignment: Qt.AlignTop
                // The font has no glyph at the private code point; the
                // ligature of the same meaning.
                text: "info"
                font.family: "Material Icons"
                font.pixelSize: 20
                color: AppColors.primary
            }
            Label {
                objectName: "recoveryHintMessage"
                Layout.fillWidth: true
                text: box.message
                wrapMode: Text.WordWrap
            }
        }
        Button {
            objectName: "recoveryHintAction"
            visible: box.actionLabel !== ""
            Layout.alignment: Qt.AlignRight
            enabled: box.hasAction
            highlighted: true
            text: box.busy ? "" : box.actionLabel
            onClicked: box.actionTriggered()
            BusyIndicator {
                objectName: "recoveryHintBusy"
                anchors.centerIn: parent
                visible: box.busy
                running: visible
                implicitWidth: 18
                implicitHeight: 18
            }
        }
    }
}
