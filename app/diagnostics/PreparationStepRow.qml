import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// One step of the first-run preparation: a check once done, a spinner while
// active, the step's own faded icon while pending; the label keeps its text
// in every state and wraps to at most four lines.
RowLayout {
    id: row
    objectName: "preparationStepRow"

    property string label
    property string icon
    // "pending", "active" or "done".
    property string stepState: "pending"
    readonly property var look: DiagnosticViews.stepLook(stepState)

    spacing: 10

    Item {
        Layout.preferredWidth: 22
        Layout.preferredHeight: 22
        Layout.alignment: Qt.AlignTop
        Label {
            objectName: row.objectName + "Check"
            anchors.centerIn: parent
            visible: row.look.mark === "check"
            text: "check_circle"
            font.family: "Material Icons"
            font.pixelSize: 20
            color: "#2E7D32"
        }
        BusyIndicator {
            objectName: row.objectName + "Spinner"
            anchors.fill: parent
            visible: row.look.mark === "spinner"
            running: visible
            Material.accent: AppColors.primary
        }
        Label {
            objectName: row.objectName + "Icon"
            anchors.centerIn: parent
            visible: row.look.mark === "icon"
            text: row.icon
            font.family: "Material Icons"
            font.pixelSize: 20
            color: AppColors.onSurfaceVariant
            opacity: 0.5
        }
    }
    Label {
        objectName: row.objectName + "Label"
        Layout.fillWidth: true
        text: row.label
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 4
        elide: Text.ElideRight
        font.weight: row.look.weight
        color: row.look.muted ? AppColors.onSurfaceVariant : AppColors.onSurface
        opacity: row.look.opacity
    }
}
