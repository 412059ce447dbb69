import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The core recovery dialog over its state object: the advice form, the
// recovering form or the failure form, each with its buttons in order.
Pane {
    id: dialog
    objectName: "coreRecoveryDialog"

    // A CoreRecoveryDialogState.
    property QtObject dialogState
    // What the bindings read: the state, or a closed one while the state is
    // gone (the popup that holds the dialog lets go of it as it closes).
    readonly property QtObject shown: dialogState !== null ? dialogState : closedState

    QtObject {
        id: closedState
        property bool isOpen: false
        property string form: ""
        property string title: ""
        property string text: ""
        property var adviceSteps: []
        property string diagnosisNotice: ""
        property bool offersUndoTakeover: false
        property bool fixing: false
        property var buttons: []
        property string primaryButton: ""
        function press(name) {}
    }

    visible: shown.isOpen
    padding: 20

    ColumnLayout {
        width: 360
        spacing: 12

        RowLayout {
            spacing: 10
            BusyIndicator {
                objectName: "recoveryProgress"
                visible: dialog.shown.form === "recovering"
                running: visible
                implicitWidth: 28
                implicitHeight: 28
            }
            Label {
                objectName: "recoveryWarningIcon"
                visible: dialog.shown.form !== "recovering"
                text: "⚠"
                font.pixelSize: 22
                color: AppColors.error
            }
            Label {
                objectName: "recoveryTitle"
                Layout.fillWidth: true
                text: dialog.shown.title
                font.pixelSize: 17 * Style.textScale
                font.bold: true
                wrapMode: Text.WordWrap
            }
        }
        Label {
            objectName: "recoveryText"
            Layout.fillWidth: true
            text: dialog.shown.text
            wrapMode: Text.WordWrap
        }
        Label {
            objectName: "recoveryAdviceHeading"
            visible: dialog.shown.form === "advice"
            text: "建议操作"
            font.bold: true
        }
        Repeater {
            model: dialog.shown.form === "advice" ? dialog.shown.adviceSteps : []
            Label {
                objectName: "recoveryAdviceStep_" + index
                Layout.fillWidth: true
                text: modelData
                wrapMode: Text.WordWrap
            }
        }
        Label {
            objectName: "recoveryDiagnosisNotice"
            Layout.fillWidth: true
            visible: text !== ""
            text: dialog.shown.diagnosisNotice
            wrapMode: Text.WordWrap
            color: AppColors.onSurfaceVariant
        }
        Button {
            objectName: "recoveryUndoTakeoverButton"
            visible: dialog.shown.offersUndoTakeover
            enabled: !dialog.shown.fixing
            text: dialog.shown.fixing ? "" : "撤销代理占用"
            onClicked: dialog.shown.press("撤销代理占用")
            BusyIndicator {
                anchors.centerIn: parent
                visible: dialog.shown.fixing
                running: visible
                implicitWidth: 18
                implicitHeight: 18
            }
        }
        Flow {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: dialog.shown.buttons
                Button {
                    objectName: "recoveryButton_" + modelData
                    text: modelData
                    highlighted: modelData === dialog.shown.primaryButton
                    flat: !highlighted
                    onClicked: dialog.shown.press(modelData)
                }
            }
        }
    }
}
