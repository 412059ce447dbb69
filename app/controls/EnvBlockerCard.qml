import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// One environment blocker: its title, detail and advice in the severity's
// colours, the finding's own action when it has both a label and an action,
// and "我知道了", which dismisses the finding through the scanner.
Rectangle {
    id: card
    objectName: "envBlockerCard"

    // { id, title, detail, suggestion, actionLabel, severity: "critical" | "warning" | "info" }
    property var finding: ({})
    // Runs the finding's action; none: no action button.
    property var action: null
    readonly property string severity: finding && finding.severity ? String(finding.severity) : "warning"
    readonly property color background: severity === "critical" ? "#FFCDD2" : severity === "info" ? "#BBDEFB" : "#FFCCBC"
    readonly property color foreground: severity === "critical" ? "#B71C1C" : severity === "info" ? "#0D47A1" : "#BF360C"
    // By ligature name, as the installed icon font lacks the newer code points.
    readonly property string icon: severity === "critical" ? "error_outline" : severity === "info" ? "info_outline" : "warning"
    readonly property bool hasAction: typeof action === "function" && !!finding.actionLabel
    function withAlpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    implicitWidth: 360
    implicitHeight: content.implicitHeight + 20
    radius: 12
    color: background

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.topMargin: 10
        anchors.rightMargin: 8
        anchors.bottomMargin: 10
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                Layout.preferredWidth: 18
                text: card.icon
                font.family: "Material Icons"
                font.pixelSize: 18
                color: card.foreground
            }
            Text {
                objectName: "blockerTitle"
                Layout.fillWidth: true
                text: card.finding.title || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14 * Style.textScale
                font.weight: 600
                color: card.foreground
            }
        }
        Text {
            objectName: "blockerDetail"
            Layout.fillWidth: true
            Layout.topMargin: 4
            Layout.leftMargin: 26
            text: card.finding.detail || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12 * Style.textScale
            color: card.foreground
        }
        Text {
            objectName: "blockerSuggestion"
            Layout.fillWidth: true
            Layout.topMargin: 2
            Layout.leftMargin: 26
            visible: !!card.finding.suggestion
            text: card.finding.suggestion || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12 * Style.textScale
            color: card.withAlpha(card.foreground, 0.85)
        }
        Flow {
            Layout.fillWidth: true
            Layout.topMargin: 6
            layoutDirection: Qt.RightToLeft
            spacing: 4
            Button {
                objectName: "blockerDismiss"
                flat: true
                text: "我知道了"
                Material.foreground: card.withAlpha(card.foreground, 0.7)
                onClicked: EnvBlockerFeed.dismiss(card.finding.id)
            }
            Button {
                objectName: "blockerAction"
                flat: true
                visible: card.hasAction
                text: card.finding.actionLabel || ""
                Material.foreground: card.foreground
                onClicked: card.action()
            }
        }
    }
}
