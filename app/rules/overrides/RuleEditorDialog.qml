import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// Adds or edits one core rule line: type, content, target and, for the types
// that take them, the "src" and "no-resolve" flags. The fields are checked
// only on "Confirm". It answers {id, value, order} (id as text; see
// RuleEditorDialogModel) or undefined after a tap outside; it stores nothing.
// A line of a type the picker does not offer opens read-only and answers
// undefined, so the stored line stays whole.
CommonDialogFrame {
    id: dialog

    // {id, value, order} to edit, or null to add a rule.
    property var rule: null
    readonly property RuleEditorDialogModel model: RuleEditorDialogModel {}

    function submit() {
        if (model.closesEmpty()) {
            finish(undefined)
            return
        }
        const made = model.submit()
        if (made === undefined || made === null)
            (model.contentError.length > 0 ? contentField : targetField).input.forceActiveFocus()
        else
            finish(made)
    }

    // The type chooser: a dismissal keeps the type.
    function chooseRuleType() {
        if (model.readOnly)
            return
        const picker = typePicker.createObject(Overlay.overlay, {
            title: (L10n.revision, L10n.tr("ruleName")),
            options: model.typeChoices,
            value: model.type
        })
        picker.answered.connect(result => {
            if (result !== undefined && result !== null)
                dialog.model.type = result.value
        })
        picker.closed.connect(() => picker.destroy())
        picker.open()
    }

    objectName: "ruleEditorDialog"
    title: (L10n.revision, model.title)
    maxBoxWidth: 420
    onAboutToShow: {
        model.openWith(rule)
        contentField.text = model.content
        targetField.text = model.target
        if (!model.readOnly)
            contentField.input.forceActiveFocus()
    }

    Component { id: typePicker; OptionsDialog { objectName: "ruleTypeChooser"; maxBoxHeight: 420; blurBackground: false } }

    Column {
        width: parent ? parent.width : 420
        spacing: 12

        Button {
            objectName: "ruleEditorType"
            text: dialog.model.type
            enabled: !dialog.model.readOnly
            highlighted: false
            flat: false
            onClicked: dialog.chooseRuleType()
        }

        FormTextField {
            id: contentField
            objectName: "ruleEditorContent"
            width: parent.width
            label: (L10n.revision, L10n.tr("content"))
            autovalidateMode: "disabled"
            errorText: dialog.model.contentError
            maxLines: 3
            submitOnEnter: true
            onTextChanged: dialog.model.content = text
            onSubmitted: dialog.submit()
        }
        Binding { target: contentField.input; property: "readOnly"; value: dialog.model.readOnly }

        Row {
            width: parent.width
            spacing: 4
            FormTextField {
                id: targetField
                objectName: "ruleEditorTarget"
                width: parent.width - suggestions.width - parent.spacing
                label: (L10n.revision, L10n.tr("ruleTarget"))
                autovalidateMode: "disabled"
                errorText: dialog.model.targetError
                maxLines: 1
                submitOnEnter: true
                onTextChanged: dialog.model.target = text
                onSubmitted: dialog.submit()
            }
            ToolButton {
                id: suggestions
                objectName: "ruleEditorTargetMenu"
                anchors.verticalCenter: targetField.verticalCenter
                text: "▾"
                enabled: !dialog.model.readOnly
                onClicked: suggestionMenu.popup(suggestions, 0, suggestions.height)
                Menu {
                    id: suggestionMenu
                    objectName: "ruleEditorTargetSuggestions"
                    Repeater {
                        model: dialog.model.targetSuggestions
                        delegate: MenuItem {
                            required property string modelData
                            objectName: "ruleEditorSuggestion_" + modelData
                            text: modelData
                            onTriggered: targetField.text = modelData
                        }
                    }
                }
            }
        }
        Binding { target: targetField.input; property: "readOnly"; value: dialog.model.readOnly }

        Row {
            objectName: "ruleEditorFlags"
            visible: dialog.model.takesFlags
            spacing: 8
            Repeater {
                model: [
                    { flag: "src", key: "sourceIp" },
                    { flag: "noResolve", key: "noResolve" }
                ]
                delegate: Button {
                    required property var modelData
                    objectName: "ruleEditorFlag_" + modelData.flag
                    text: (checked ? "✓ " : "") + (L10n.revision, L10n.tr(modelData.key))
                    // Not checkable: the model's flag alone decides the chip.
                    checkable: false
                    checked: dialog.model[modelData.flag]
                    flat: true
                    font.weight: checked ? Font.DemiBold : Font.Normal
                    Material.foreground: checked ? AppColors.primary : AppColors.onSurfaceVariant
                    enabled: !dialog.model.readOnly
                    onClicked: dialog.model[modelData.flag] = !dialog.model[modelData.flag]
                }
            }
        }
    }

    actions: [
        Button {
            objectName: "ruleEditorConfirm"
            flat: true
            text: (L10n.revision, L10n.tr("confirm"))
            onClicked: dialog.submit()
        }
    ]
}
