import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// "批量添加": a pasted list of addresses, one per line, with a default target
// for the lines without a prefix. "下一步" works once and closes the page
// with { text, target }, which the rules page reads into entries; leaving
// any other way answers nothing.
TitledPageScaffold {
    id: page

    // Given by the opener (Sheets.showAdaptiveSheet).
    property string sheetKind
    property var sheet: null
    // "direct", "proxy" or "reject".
    property string defaultTarget: "direct"
    property bool submitted: false

    objectName: "addressListEditor"
    title: "批量添加"

    function next() {
        if (submitted)
            return
        submitted = true
        if (sheet)
            sheet.finish({ text: input.text, target: page.defaultTarget })
    }

    actions: [
        Button {
            objectName: "bulkNext"
            flat: true
            enabled: !page.submitted
            text: "下一步"
            onClicked: page.next()
        }
    ]

    Column {
        id: layout
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 12
        anchors.bottomMargin: 16
        spacing: 12

        Label {
            id: help
            objectName: "bulkHelp"
            width: parent.width
            text: "每行一个地址，支持域名、*.域名、IP、IP/网段。\n行首加 + 表示走代理，加 - 表示走直连，加 ! 表示禁止联网；未填则使用下方默认。"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            opacity: 0.7
            color: AppColors.onSurface
        }
        Row {
            id: chips
            spacing: 8
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: "默认用途："
                textFormat: Text.PlainText
                color: AppColors.onSurface
            }
            Repeater {
                model: [
                    { target: "direct", label: "走直连" },
                    { target: "proxy", label: "走代理" },
                    { target: "reject", label: "禁止联网" }
                ]
                AbstractButton {
                    id: chip
                    required property var modelData
                    readonly property bool selected: page.defaultTarget === modelData.target
                    objectName: "bulkTarget_" + modelData.target
                    checkable: true
                    checked: selected
                    implicitHeight: 32
                    implicitWidth: chipText.implicitWidth + 24
                    onClicked: {
                        page.defaultTarget = modelData.target
                        checked = Qt.binding(() => chip.selected)
                    }
                    background: Rectangle {
                        radius: 8
                        color: chip.selected ? AppColors.secondaryContainer : "transparent"
                        border.width: chip.selected ? 0 : 1
                        border.color: AppColors.outline
                    }
                    contentItem: Label {
                        id: chipText
                        text: (chip.selected ? "\u2713 " : "") + chip.modelData.label
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: chip.selected ? AppColors.onSecondaryContainer : AppColors.onSurface
                    }
                }
            }
        }
        ScrollView {
            width: parent.width
            height: parent.height - help.height - chips.height - 2 * parent.spacing

            TextArea {
                id: input
                objectName: "bulkInput"
                placeholderText: "example.com\n*.corp.example.com\n10.8.0.0/16"
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.WrapAnywhere
                font.family: "monospace"
                font.pixelSize: 13
                selectByMouse: true
                background: Rectangle {
                    radius: 8
                    color: "transparent"
                    border.width: 1
                    border.color: input.activeFocus ? AppColors.primary : AppColors.outline
                }
            }
        }
    }
}
