import QtQuick
import QtQuick.Controls
import Brindlewave

// The staged exit's overlay, opened by the app's dialog host: SafeExitScreen
// over the whole window, above the pages and any dialog still open, until
// the process ends. Nothing closes it.
Popup {
    id: overlay
    objectName: "safeExitOverlay"

    // The dialog host's protocol; the overlay never answers.
    signal answered(var result)

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    // Above the dialogs opened before it.
    z: 1000
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    background: null
    // Whole at its first frame: the exit gives it only that one frame before
    // the blocking work starts.
    enter: Transition {}
    exit: Transition {}

    contentItem: SafeExitScreen {}
}
