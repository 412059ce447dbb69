import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// A rule's text in the monospace font with a switch. A tap on the card, or a
// flip of the switch, raises toggled(the opposite of `on`).
CommonCard {
    id: card
    objectName: "ruleSwitchCard"

    property string rule
    property bool on: false

    signal switched(bool value)

    type: "filled"
    onClicked: switched(!on)

    RowLayout {
        width: card.width
        implicitHeight: Math.max(ruleText.implicitHeight, toggle.implicitHeight) + 32
        spacing: 12
        Text {
            id: ruleText
            objectName: "ruleText"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            text: card.rule
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            font.family: "JetBrainsMono"
            font.pixelSize: 14 * Style.textScale
            color: AppColors.onSurface
        }
        Switch {
            id: toggle
            objectName: "ruleSwitch"
            Layout.rightMargin: 16
            checked: card.on
            onToggled: { checked = Qt.binding(() => card.on); card.switched(!card.on) }
        }
    }
}
