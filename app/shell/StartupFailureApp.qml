import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The app that replaces the normal root after a failed start: one page, no
// routes, until the user quits.
Pane {
    id: failureApp
    objectName: "startupFailureApp"
    required property QtObject model
    padding: 0
    Material.theme: Material.System

    StartupFailurePage {
        anchors.fill: parent
        model: failureApp.model
    }
}
