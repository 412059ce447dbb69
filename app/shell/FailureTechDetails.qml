import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The start-up failure's technical details: the step and kind, and the
// diagnostic text to select and copy.
Rectangle {
    id: box
    objectName: "failureTechDetails"

    property string diagnosticText
    property string stepName
    property string kindName

    implicitWidth: parent ? parent.width : 0
    implicitHeight: column.implicitHeight + 24
    radius: 8
    color: Qt.rgba(Material.primary.r, Material.primary.g, Material.primary.b, 0.06)

    Column {
        id: column
        x: 12
        y: 12
        width: box.width - 24
        spacing: 8

        Label {
            objectName: "failureTechStageLine"
            width: parent.width
            text: "阶段: " + box.stepName + "  |  分类: " + box.kindName
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
        }
        TextEdit {
            objectName: "failureTechDiagnostic"
            width: parent.width
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font.family: "monospace"
            font.pixelSize: 12
            color: box.Material.foreground
            text: box.diagnosticText
        }
    }
}
