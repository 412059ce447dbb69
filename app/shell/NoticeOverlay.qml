import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// The window's notice overlay, laid over the root view once: the notices the
// host shows, near the bottom edge, each with its action and a close button,
// and the common message dialog GlobalState asks for. Notice texts are shown
// as plain text.
Item {
    id: root

    property MessageHost host: MessageHost {}

    objectName: "noticeOverlay"

    // The named dialogs on screen by id, for a close asked from code.
    property var appDialogs: ({})

    Component {
        id: messageDialog
        CommonDialog {}
    }

    Connections {
        target: root.host
        function onMessageRequested(id, title, message, cancelable, blur) {
            const dialog = messageDialog.createObject(root.Overlay.overlay, {
                title: title, message: message, cancelable: cancelable, blurBackground: blur
            })
            dialog.answered.connect(result => root.host.answerMessage(id, result))
            // Destroyed on a later turn: a popup destroyed inside its own
            // closed signal can leave its modal barrier in the overlay, where
            // it takes every click.
            dialog.closed.connect(() => Qt.callLater(() => {
                if (dialog && typeof dialog.destroy === "function")
                    dialog.destroy()
            }))
            dialog.open()
        }
        // A dialog named by its type in this module; it answers through
        // `answered` and closes itself.
        function onAppDialogRequested(id, name, properties) {
            let dialog = null
            if (/^[A-Z][A-Za-z0-9]*$/.test(name)) {
                try {
                    dialog = Qt.createQmlObject("import Brindlewave\n" + name + " {}", root.Overlay.overlay, name)
                } catch (e) {
                    console.warn("dialog " + name + " could not be made: " + e)
                }
            }
            if (dialog === null || dialog.open === undefined) {
                root.host.answerAppDialog(id, undefined)
                return
            }
            for (const key in properties)
                dialog[key] = properties[key]
            let answered = false
            // An answer given as the window goes (a quit while the dialog is
            // up) finds the overlay gone; its asker hears through the host's end.
            dialog.answered.connect(result => {
                answered = true
                if (root && root.host)
                    root.host.answerAppDialog(id, result)
            })
            root.appDialogs[id] = dialog
            dialog.closed.connect(() => {
                if (root)
                    delete root.appDialogs[id]
                // A dialog still open when the window goes closes after its host.
                if (!answered && root && root.host)
                    root.host.answerAppDialog(id, undefined)
                Qt.callLater(() => {
                    if (dialog && typeof dialog.destroy === "function")
                        dialog.destroy()
                })
            })
            dialog.open()
        }
        // The asker has its answer already; the dialog only goes.
        function onAppDialogCloseRequested(id) {
            const dialog = root.appDialogs[id]
            if (dialog && typeof dialog.close === "function")
                dialog.close()
        }
    }

    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        spacing: 8

        Repeater {
            model: root.host.shown

            Pane {
                required property var modelData

                objectName: "noticeCard"
                padding: 12
                Material.elevation: 6

                Row {
                    spacing: 8

                    Label {
                        objectName: "noticeText"
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, 360)
                        text: modelData.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                    }
                    Button {
                        objectName: "noticeAction"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: modelData.actionText !== ""
                        flat: true
                        text: modelData.actionText
                        onClicked: root.host.triggerAction(modelData.id)
                    }
                    Button {
                        objectName: "noticeClose"
                        anchors.verticalCenter: parent.verticalCenter
                        flat: true
                        text: "\u00d7"
                        Accessible.name: "close"
                        onClicked: root.host.closeMessage(modelData.id)
                    }
                }
            }
        }
    }
}
