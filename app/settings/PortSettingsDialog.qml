import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// The five listening ports over a PortSettingsForm: the mixed port always,
// the other four after unfolding. Submit (or Enter) writes all five when the
// shown fields pass; Reset asks first; any other close writes nothing.
CommonDialogFrame {
    id: dialog

    property var form: null

    objectName: "portSettingsDialog"
    title: (L10n.revision, L10n.tr("port"))
    actionSpacing: 4

    Connections {
        target: dialog.form
        function onClosed() { dialog.finish(true) }
    }

    Item {
        id: sizer
        width: parent.width
        clip: true
        implicitHeight: fields.implicitHeight
        height: implicitHeight
        Behavior on height {
            NumberAnimation { duration: 200; easing.type: Easing.Bezier; easing.bezierCurve: [0.25, 0.46, 0.45, 0.94, 1, 1] }
        }

        Column {
            id: fields
            width: parent.width
            spacing: 24

            Repeater {
                model: 5
                Column {
                    id: slot
                    required property int index
                    width: fields.width
                    visible: index === 0 || dialog.form.showExtraPorts
                    spacing: 2

                    Text {
                        text: (L10n.revision, L10n.tr(["mixedPort", "port", "socksPort", "redirPort", "tproxyPort"][slot.index]))
                        font.pixelSize: 12
                        color: errorLine.visible ? AppColors.error : AppColors.onSurfaceVariant
                    }
                    TextField {
                        objectName: "portField_" + slot.index
                        width: parent.width
                        text: dialog.form.texts[slot.index]
                        inputMethodHints: Qt.ImhDigitsOnly
                        onTextEdited: dialog.form.setText(slot.index, text)
                        onAccepted: dialog.form.submit()
                        Material.accent: errorLine.visible ? AppColors.error : AppColors.primary
                    }
                    Text {
                        id: errorLine
                        objectName: "portError_" + slot.index
                        visible: text.length > 0
                        text: dialog.form.errors[slot.index]
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: AppColors.error
                    }
                }
            }
        }
    }

    actions: [
        RoundButton {
            objectName: "unfoldPortsButton"
            background: Rectangle { radius: 20; color: AppColors.secondaryContainer }
            implicitWidth: 40
            implicitHeight: 40
            onClicked: dialog.form.showExtraPorts = !dialog.form.showExtraPorts
            contentItem: ExpandArrow { expanded: dialog.form.showExtraPorts }
        },
        // Pushes the unfold button to the start of the row.
        Item { width: Math.max(0, dialog.width - 36 - 40 - resetButton.width - submitButton.width - 3 * dialog.actionSpacing); height: 1 },
        Button {
            id: resetButton
            objectName: "resetPortsButton"
            flat: true
            text: (L10n.revision, L10n.tr("reset"))
            onClicked: dialog.form.reset()
        },
        Button {
            id: submitButton
            objectName: "submitPortsButton"
            flat: true
            text: (L10n.revision, L10n.tr("submit"))
            onClicked: dialog.form.submit()
        }
    ]
}
