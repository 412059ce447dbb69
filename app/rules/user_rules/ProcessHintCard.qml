import QtQuick
import QtQuick.Controls
import Brindlewave

// What the catalogue knows about an application a rule names: an icon, the
// title in semibold and the body, tinted by severity. It fades in when a hint
// is set and out when it is cleared, over 180 ms; a change from one hint to
// another simply redraws it.
Rectangle {
    id: card

    property bool shown: false
    property string icon
    property string title
    property string body
    // "info", "warning" or "advice".
    property string severity: "info"
    readonly property color tone: severity === "warning" ? AppColors.error
                                  : severity === "advice" ? AppColors.tertiary : AppColors.primary

    visible: opacity > 0
    opacity: shown ? 1 : 0
    height: visible ? content.implicitHeight + 24 : 0
    radius: 12
    color: Qt.rgba(tone.r, tone.g, tone.b, 0.10)
    border.width: 1
    border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.35)

    Behavior on opacity {
        NumberAnimation { duration: 180 }
    }

    Row {
        id: content
        x: 12
        y: 12
        width: card.width - 24
        spacing: 10

        Label {
            objectName: "processHintIcon"
            text: card.icon === "public" ? "🌐" : card.icon === "code" ? "🛠" : "📦"
            font.pixelSize: 18
        }
        Column {
            width: content.width - 34
            spacing: 4
            Label {
                objectName: "processHintTitle"
                width: parent.width
                text: card.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.weight: Font.DemiBold
                color: card.tone
            }
            Label {
                objectName: "processHintBody"
                width: parent.width
                text: card.body
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: AppColors.onSurface
            }
        }
    }
}
