import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// The tools page's account entries: sign out and close the app. Each asks
// first; while the sign-out runs, a blocking overlay covers the window so no
// tap reaches the account being torn down.
Column {
    id: root

    spacing: 8

    ToolsAccountEntries {
        id: entries
        objectName: "toolsAccountEntries"
        shown: root.visible
        onConfirmRequested: (title, text, cancelLabel, confirmLabel) => {
            confirmDialog.title = title
            confirmDialog.message = text
            confirmDialog.cancelLabel = cancelLabel
            confirmDialog.confirmLabel = confirmLabel
            confirmDialog.open()
        }
    }

    Button {
        objectName: "toolsSignOutEntry"
        text: "退出登录"
        flat: true
        enabled: !entries.busy
        onClicked: entries.signOut()
    }

    Button {
        objectName: "toolsQuitEntry"
        text: "关闭软件"
        flat: true
        enabled: !entries.busy
        onClicked: entries.quit()
    }

    CommonDialogFrame {
        id: confirmDialog

        property string message
        property string cancelLabel
        property string confirmLabel

        objectName: "toolsConfirmDialog"
        blurBackground: false
        onAnswered: result => entries.answer(result === true)

        Label {
            objectName: "toolsConfirmText"
            width: parent.width
            text: confirmDialog.message
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }

        actions: [
            Button {
                objectName: "toolsConfirmCancel"
                flat: true
                text: confirmDialog.cancelLabel
                onClicked: confirmDialog.finish(false)
            },
            Button {
                objectName: "toolsConfirmAccept"
                flat: true
                text: confirmDialog.confirmLabel
                onClicked: confirmDialog.finish(true)
            }
        ]
    }

    SignOutOverlay {
        objectName: "toolsBlockingOverlay"
        spinnerName: "toolsBlockingSpinner"
        shown: entries.overlayVisible
    }
}
