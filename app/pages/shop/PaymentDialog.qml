import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The shop's one dialog for its questions and results: an icon of a kind
// ("success", "waiting", "warning", "error", "question", "info"), a title,
// plain text and buttons, each {label, filled, value}; a button closes the
// dialog with its value. Without barrierDismissible neither a tap outside
// nor Escape closes it.
CommonDialogFrame {
    id: dialog
    objectName: "paymentDialog"

    property string iconKind: "info"
    property string text
    property var buttons: []
    property bool barrierDismissible: true

    closePolicy: barrierDismissible ? (Popup.CloseOnPressOutside | Popup.CloseOnEscape) : Popup.NoAutoClose

    ColumnLayout {
        width: parent ? parent.width : 252
        spacing: 12

        Label {
            objectName: "paymentDialogIcon"
            Layout.alignment: Qt.AlignHCenter
            text: dialog.iconKind === "success" ? "check_circle"
                : dialog.iconKind === "waiting" ? "schedule"
                : dialog.iconKind === "warning" ? "warning_amber"
                : dialog.iconKind === "error" ? "error_outline"
                : dialog.iconKind === "question" ? "help_outline" : "info"
            font.family: "Material Icons"
            font.pixelSize: 40
            color: dialog.iconKind === "success" ? "#2e7d32"
                : (dialog.iconKind === "waiting" || dialog.iconKind === "warning"
                   || dialog.iconKind === "error") ? "#ef6c00" : AppColors.primary
        }
        Label {
            objectName: "paymentDialogText"
            Layout.fillWidth: true
            text: dialog.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14 * Style.textScale
        }
    }

    actions: Repeater {
        model: dialog.buttons
        Button {
            required property var modelData
            required property int index
            objectName: "paymentDialogButton_" + index
            text: modelData.label
            flat: !modelData.filled
            highlighted: modelData.filled
            Accessible.name: text
            onClicked: dialog.finish(modelData.value)
        }
    }
}
