import QtQuick
import QtQuick.Controls
import Brindlewave

// The pages' floating button: an icon and a label. The label shows only while
// `labelShown` is on, which the titled page scaffold keeps in step with the
// user's scrolling; the change takes 200 ms.
RoundButton {
    id: fab

    property string glyph
    property string label
    property bool labelShown: true

    signal triggered()

    objectName: "pageFloatingButton"
    radius: 16
    highlighted: true
    implicitHeight: 56
    Accessible.name: label
    onClicked: triggered()

    background: Rectangle {
        radius: 16
        color: AppColors.primaryContainer
        opacity: fab.enabled ? 1 : 0.38
    }

    contentItem: Row {
        spacing: labelText.width > 0 ? 8 : 0
        leftPadding: 4
        rightPadding: 4

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: fab.glyph
            font.family: "Material Icons"
            font.pixelSize: 24
            color: AppColors.onPrimaryContainer
        }
        Text {
            id: labelText
            objectName: "pageFloatingButtonLabel"
            anchors.verticalCenter: parent.verticalCenter
            text: fab.label
            textFormat: Text.PlainText
            color: AppColors.onPrimaryContainer
            font.pixelSize: 14
            font.weight: Font.Medium
            clip: true
            width: fab.labelShown ? implicitWidth : 0
            opacity: fab.labelShown ? 1 : 0
            visible: width > 0
            Behavior on width { NumberAnimation { duration: 200; easing.type: Easing.InOutCubic } }
            Behavior on opacity { NumberAnimation { duration: 200 } }
        }
    }
}
