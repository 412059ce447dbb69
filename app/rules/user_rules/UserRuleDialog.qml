import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// Adds or edits one user rule. While the pattern is typed it says what the
// rule will do, shows the pattern check's error under the field and, for a
// rule by application, what the catalogue knows about that application. It
// answers the rule object (see UserRuleDialogModel), the delete marker after
// "删除", or undefined after "取消" or a tap outside; it stores nothing.
CommonDialogFrame {
    id: dialog

    // A rule object to edit, or null to add one.
    property var existing: null
    property string defaultTarget: "direct"
    // A match wire name, or "" for the default.
    property string initialMatch: ""
    readonly property UserRuleDialogModel model: UserRuleDialogModel {}
    readonly property bool isProcess: model.match === "process"

    function submit() {
        const rule = model.save()
        if (rule === undefined || rule === null)
            field.input.forceActiveFocus()
        else
            finish(rule)
    }

    objectName: "userRuleDialog"
    title: model.editing ? "编辑规则" : "添加规则"
    maxBoxWidth: 420
    maxBoxHeight: 680
    actionSpacing: 4
    onAboutToShow: {
        model.openWith(existing, defaultTarget, initialMatch)
        field.text = model.text
        field.input.forceActiveFocus()
    }

    Column {
        width: parent ? parent.width : 420
        spacing: 12

        FormTextField {
            id: field
            objectName: "userRulePatternField"
            width: parent.width
            label: dialog.isProcess ? "应用 / 进程名" : "网址 / 域名 / IP"
            hintText: dialog.isProcess ? "例如 Feishu、WeChat、Longbridge Pro（不要加 .app）"
                                       : "例如 example.com、*.example.com、10.0.0.0/8"
            autovalidateMode: "disabled"
            errorText: dialog.model.error
            maxLines: 1
            submitOnEnter: true
            urlInput: !dialog.isProcess
            onTextChanged: dialog.model.text = text
            onSubmitted: dialog.submit()
        }
        Label {
            objectName: "userRulePatternHelp"
            width: parent.width
            text: dialog.isProcess ? "在活动监视器「网络」标签页找正在收发流量的进程名（可能含空格，或是带括号的 Helper 子进程）"
                                   : "直接粘贴 https://… 也可以，会自动识别"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: AppColors.onSurfaceVariant
        }

        ProcessHintCard {
            id: hintCard
            objectName: "userRuleHintCard"
            width: parent.width
            shown: dialog.model.hasHint
            icon: dialog.model.hintIcon
            title: dialog.model.hintTitle
            body: dialog.model.hintBody
            severity: dialog.model.hintSeverity
        }

        Label {
            text: "匹配方式"
            font.pixelSize: 13
            color: AppColors.onSurfaceVariant
        }
        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: [
                    { value: "suffix", label: "包含子域名" },
                    { value: "exact", label: "仅这个域名" },
                    { value: "keyword", label: "包含关键词" },
                    { value: "ipcidr", label: "IP 或网段" },
                    { value: "process", label: "按应用" }
                ]
                delegate: Button {
                    required property var modelData
                    objectName: "userRuleMatch_" + modelData.value
                    text: modelData.label
                    // Not checkable: the model's match alone decides the chip.
                    checkable: false
                    checked: dialog.model.match === modelData.value
                    flat: !checked
                    highlighted: checked
                    onClicked: dialog.model.match = modelData.value
                }
            }
        }

        Label {
            text: "用途"
            font.pixelSize: 13
            color: AppColors.onSurfaceVariant
        }
        Row {
            id: targets
            width: parent.width
            Repeater {
                model: [
                    { value: "direct", label: "走直连" },
                    { value: "proxy", label: "走代理" },
                    { value: "reject", label: "禁止联网" }
                ]
                delegate: RadioButton {
                    required property var modelData
                    objectName: "userRuleTarget_" + modelData.value
                    width: targets.width / 3
                    text: modelData.label
                    autoExclusive: false
                    checked: dialog.model.target === modelData.value
                    font.weight: checked ? Font.DemiBold : Font.Normal
                    // A click sets checked itself; the model decides again.
                    onClicked: {
                        dialog.model.target = modelData.value
                        checked = Qt.binding(() => dialog.model.target === modelData.value)
                    }
                }
            }
        }

        Switch {
            objectName: "userRuleEnabled"
            text: "启用此规则"
            checked: dialog.model.enabled
            onToggled: {
                dialog.model.enabled = checked
                checked = Qt.binding(() => dialog.model.enabled)
            }
        }

        Rectangle {
            objectName: "userRulePreview"
            width: parent.width
            visible: dialog.model.preview.length > 0
            height: visible ? previewRow.implicitHeight + 20 : 0
            radius: 8
            color: AppColors.secondaryContainer

            Row {
                id: previewRow
                x: 10
                y: 10
                width: parent.width - 20
                spacing: 8
                Label {
                    text: "💡"
                }
                Label {
                    objectName: "userRulePreviewText"
                    width: previewRow.width - 28
                    text: dialog.model.preview
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: AppColors.onSecondaryContainer
                }
            }
        }
    }

    actions: [
        Button {
            objectName: "userRuleDelete"
            visible: dialog.model.editing
            flat: true
            text: "删除"
            Material.foreground: AppColors.error
            onClicked: dialog.finish(dialog.model.deleteMarker())
        },
        Button {
            objectName: "userRuleCancel"
            flat: true
            text: "取消"
            onClicked: dialog.finish(undefined)
        },
        Button {
            objectName: "userRuleSave"
            highlighted: true
            enabled: dialog.model.canSave
            text: dialog.model.editing ? "保存" : "添加"
            onClicked: dialog.submit()
        }
    ]
}
