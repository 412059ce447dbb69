import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// Records one key combination for an action. While open it holds the
// keyboard focus and consumes every key, so typing reaches nothing behind
// it; Escape is a key like the others, so only a tap outside dismisses it.
// `recorder` is the action's HotKeyRecorderModel.
CommonDialogFrame {
    id: dialog

    property var recorder: null

    objectName: "hotKeyRecorderDialog"
    title: recorder ? recorder.title : ""
    blurBackground: false
    closePolicy: Popup.CloseOnPressOutside
    onOpened: keys.forceActiveFocus()

    FocusScope {
        id: keys
        objectName: "hotKeyRecorderKeys"
        width: parent.width
        implicitHeight: body.implicitHeight
        height: implicitHeight
        focus: true

        Keys.onPressed: event => {
            if (dialog.recorder && !event.isAutoRepeat)
                dialog.recorder.keyPressed(event.nativeScanCode)
            event.accepted = true
        }
        Keys.onReleased: event => {
            if (dialog.recorder && !event.isAutoRepeat)
                dialog.recorder.keyReleased(event.nativeScanCode)
            event.accepted = true
        }
        Keys.onShortcutOverride: event => { event.accepted = true }
        onActiveFocusChanged: if (!activeFocus && dialog.recorder) dialog.recorder.focusLost()

        Item {
            id: body
            width: parent.width
            implicitHeight: dialog.recorder && dialog.recorder.hasKey ? chips.implicitHeight : prompt.implicitHeight

            Label {
                id: prompt
                objectName: "hotKeyPrompt"
                visible: !(dialog.recorder && dialog.recorder.hasKey)
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: (L10n.revision, L10n.tr("pressKeyboard"))
            }
            Flow {
                id: chips
                objectName: "hotKeyChips"
                visible: !prompt.visible
                width: parent.width
                spacing: 8
                // Centred: the row's room is split on both sides.
                leftPadding: Math.max(0, (width - chipsWidth) / 2)
                readonly property real chipsWidth: {
                    let w = 0
                    for (let i = 0; i < children.length; ++i)
                        if (children[i].visible && children[i].width > 0)
                            w += children[i].width + (w > 0 ? spacing : 0)
                    return Math.min(w, width)
                }

                Repeater {
                    model: dialog.recorder ? dialog.recorder.modifierLabels : []
                    delegate: KeyChip {
                        required property string modelData
                        objectName: "hotKeyModifierChip"
                        label: modelData
                    }
                }
                Label {
                    objectName: "hotKeyPlus"
                    visible: dialog.recorder ? dialog.recorder.modifierLabels.length > 0 : false
                    height: keyChip.height
                    verticalAlignment: Text.AlignVCenter
                    text: "+"
                    font.pixelSize: 16
                }
                KeyChip {
                    id: keyChip
                    objectName: "hotKeyKeyChip"
                    label: dialog.recorder ? dialog.recorder.keyLabel : ""
                }
            }
        }
    }

    component KeyChip: Rectangle {
        property string label
        width: chipText.implicitWidth + 24
        height: chipText.implicitHeight + 24
        radius: 12
        color: AppColors.secondaryContainer
        Text {
            id: chipText
            anchors.centerIn: parent
            text: parent.label
            textFormat: Text.PlainText
            font.pixelSize: 16
            font.bold: true
            color: AppColors.onSecondaryContainer
        }
    }

    actionSpacing: 8
    actions: [
        Button {
            objectName: "hotKeyRemove"
            flat: true
            focusPolicy: Qt.NoFocus
            text: (L10n.revision, L10n.tr("remove"))
            onClicked: {
                const recorder = dialog.recorder
                dialog.finish("remove")
                if (recorder)
                    recorder.remove()
            }
        },
        Button {
            objectName: "hotKeyConfirm"
            flat: true
            focusPolicy: Qt.NoFocus
            text: (L10n.revision, L10n.tr("confirm"))
            onClicked: {
                const recorder = dialog.recorder
                dialog.finish("confirm")
                if (recorder)
                    recorder.confirm()
            }
        }
    ]
}
