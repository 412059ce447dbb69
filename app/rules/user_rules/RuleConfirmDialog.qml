import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// A yes/no question about user text (a pattern, a suffix, a range): the text
// is always shown as typed, never as markup. "cancelText" answers false, the
// filled "confirmText" true; a dismissal answers undefined, which callers
// read as false.
CommonDialogFrame {
    id: dialog

    property string text
    // A smaller, fainter line under the text, after a 12 gap.
    property string note
    property string cancelText: "取消"
    property string confirmText: "删除"
    // The confirm button's fill: the error colour for the stronger warnings.
    property bool danger: false
    // A warning sign of size 32 above the text.
    property bool warningIcon: false
    property color warningColor: AppColors.primary

    objectName: "ruleConfirmDialog"

    Column {
        width: parent ? parent.width : 252
        spacing: 12

        Label {
            objectName: "ruleConfirmIcon"
            visible: dialog.warningIcon
            text: "\u26A0"
            textFormat: Text.PlainText
            font.pixelSize: 32
            color: dialog.warningColor
        }
        Label {
            objectName: "ruleConfirmText"
            width: parent.width
            text: dialog.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.onSurface
        }
        Label {
            objectName: "ruleConfirmNote"
            width: parent.width
            visible: dialog.note.length > 0
            text: dialog.note
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            opacity: 0.7
            color: AppColors.onSurface
        }
    }

    actions: [
        Button {
            objectName: "ruleConfirmCancel"
            visible: dialog.cancelText.length > 0
            flat: true
            text: dialog.cancelText
            onClicked: dialog.finish(false)
        },
        Button {
            objectName: "ruleConfirmOk"
            id: okButton
            text: dialog.confirmText
            readonly property color fill: dialog.danger ? AppColors.error : AppColors.primary
            onClicked: dialog.finish(true)
            contentItem: Label {
                text: okButton.text
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: dialog.danger ? AppColors.onError : AppColors.onPrimary
            }
            background: Rectangle {
                implicitHeight: 40
                implicitWidth: 88
                radius: 20
                color: okButton.down ? Qt.darker(okButton.fill, 1.1) : okButton.fill
            }
        }
    ]
}
