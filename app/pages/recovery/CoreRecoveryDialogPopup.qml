import QtQuick
import QtQuick.Controls
import Brindlewave

// The core recovery dialog above every page, as the app's dialog host opens
// it: open for as long as its state is. Only the dialog's own buttons and the
// recovery's end close it, never a tap beside it or Escape.
CommonDialogFrame {
    id: popup
    objectName: "coreRecoveryDialogPopup"

    // A CoreRecoveryDialogState.
    property QtObject dialogState: null

    maxBoxWidth: 400
    contentPadding: 0
    closePolicy: Popup.NoAutoClose

    // The host hands the state over only after it made the popup.
    Loader {
        width: parent ? parent.width : implicitWidth
        active: popup.dialogState !== null
        sourceComponent: CoreRecoveryDialog {
            dialogState: popup.dialogState
        }
    }

    Connections {
        target: popup.dialogState
        function onClosed() { popup.finish(undefined) }
    }
}
