import QtQuick
import QtQuick.Controls
import Brindlewave

// The test status: an icon and the message, selectable, in the given colour.
Rectangle {
    id: box

    property string message
    // "success", "error" or "" while a test runs.
    property string tone: ""
    readonly property color ink: tone === "success" ? AppColors.primary
                                 : tone === "error" ? AppColors.error : AppColors.onSurface

    objectName: "chainProxyMessageBox"
    width: parent ? parent.width : 360
    implicitHeight: row.implicitHeight + 24
    radius: 10
    color: "transparent"
    border.width: 1
    border.color: Qt.rgba(ink.r, ink.g, ink.b, 0.35)

    Row {
        id: row
        x: 12
        y: 12
        width: box.width - 24
        spacing: 8
        Label {
            text: box.tone === "success" ? "✓" : box.tone === "error" ? "✕" : "…"
            color: box.ink
        }
        TextEdit {
            objectName: "chainProxyMessageText"
            width: row.width - 24
            text: box.message
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: 12
            color: box.ink
        }
    }
}
