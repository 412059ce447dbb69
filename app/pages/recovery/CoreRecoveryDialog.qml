import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The core recovery dialog over its state object: the advice form, the
// recovering form or the failure form, each with its buttons in order.
Pane {
    id: dialog
    objectName: "coreRecoveryDialog"

    // A CoreRecoveryDialogState. The popup that holds the dialog lets go of
    // it as it closes, so every binding reads it through ?. and a default.
    property QtObject dialogState

    visible: dialogState !== null && dialogState.isOpen
    padding: 20

    ColumnLayout {
        width: 360
        spacing: 12

        RowLayout {
            spacing: 10
            BusyIndicator {
                objectName: "recoveryProgress"
                visible: (dialog.dialogState?.form ?? "") === "recovering"
                running: visible
                implicitWidth: 28
                implicitHeight: 28
            }
            Label {
                objectName: "recoveryWarningIcon"
                visible: (dialog.dialogState?.form ?? "") !== "recovering"
                text: "⚠"
                font.pixelSize: 22
                color: AppColors.error
            }
            Label {
                objectName: "recoveryTitle"
                Layout.fillWidth: true
                text: (dialog.dialogState?.title ?? "")
                font.pixelSize: 17 * Style.textScale
                font.bold: true
                wrapMode: Text.WordWrap
            }
        }
        Label {
            objectName: "recoveryText"
            Layout.fillWidth: true
            text: (dialog.dialogState?.text ?? "")
            wrapMode: Text.WordWrap
        }
        Label {
            objectName: "recoveryAdviceHeading"
            visible: (dialog.dialogState?.form ?? "") === "advice"
            text: "建议操作"
            font.bold: true
        }
        Repeater {
            model: (dialog.dialogState?.form ?? "") === "advice" ? (dialog.dialogState?.adviceSteps ?? []) : []
            Label {
                objectName: "recoveryAdviceStep_" + index
                Layout.fillWidth: true
                text: modelData
                wrapMode: Text.WordWrap
            }
        }
        RecoveryHintBox {
            Layout.fillWidth: true
            visible: (dialog.dialogState?.hasHint ?? false)
            message: (dialog.dialogState?.diagnosisNotice ?? "")
            actionLabel: (dialog.dialogState?.hintActionLabel ?? "")
            hasAction: (dialog.dialogState?.hintActionEnabled ?? false)
            busy: (dialog.dialogState?.fixing ?? false)
            onActionTriggered: dialog.dialogState?.press(actionLabel)
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: (dialog.dialogState?.buttons ?? [])
                RecoveryActionButton {
                    objectName: "recoveryButton_" + modelData
                    label: modelData
                    failureText: (dialog.dialogState?.text ?? "")
                    primary: modelData === (dialog.dialogState?.primaryButton ?? "")
                    // Only the dialog's own trailing step may open the data folder.
                    allowed: modelData === "关闭并重新打开本软件"
                    handler: () => dialog.dialogState?.press(modelData)
                }
            }
        }
    }
}
