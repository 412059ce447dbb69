import QtQuick
import QtQuick.Controls
import Brindlewave

// One target's rules. With `reorderable` (the page's advanced mode) the rows
// are dragged into a new order by their handle; the card then reports the
// section's ids in that order.
Rectangle {
    id: card

    property string icon
    property string title
    property string subtitle
    // "direct", "proxy" or "reject".
    property string target: "direct"
    property var rules: []
    property bool reorderable: false
    readonly property var examples: ({
        direct: "示例：corp.example.com、10.0.0.0/8、Feishu.exe",
        proxy: "示例：example.org、*.example.org",
        reject: "示例：某软件进程名（如 someapp.exe）、ads.example.com"
    })

    signal add()
    signal edit(var rule)
    signal toggle(var rule, bool enabled)
    signal deleteRule(var rule)
    signal reorder(var ids)

    // A row moved from index `from` to the gap before index `to` (the list's
    // length for the end): the section's ids in their new order.
    function reorderedIds(from, to) {
        const ids = rules.map(r => r.id)
        const moved = ids.splice(from, 1)[0]
        ids.splice(from < to ? to - 1 : to, 0, moved)
        return ids
    }
    function moveRow(from, to) {
        if (from === to || from + 1 === to)
            return
        reorder(reorderedIds(from, to))
    }

    objectName: "ruleSection_" + target
    width: parent ? parent.width : 360
    implicitHeight: content.implicitHeight + 28
    radius: 12
    color: AppColors.surfaceVariant

    Column {
        id: content
        x: 14
        y: 14
        width: card.width - 28
        spacing: 6

        Item {
            width: parent.width
            height: Math.max(header.implicitHeight, addButton.implicitHeight)
            Row {
                id: header
                anchors.verticalCenter: parent.verticalCenter
                // The texts wrap short of the add button instead of running under it.
                width: parent.width - addButton.width - 8
                spacing: 10
                Label {
                    id: headerIcon
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.icon
                    font.pixelSize: 22
                }
                Column {
                    width: header.width - headerIcon.width - header.spacing
                    Label { width: parent.width; text: card.title; textFormat: Text.PlainText; font.weight: Font.DemiBold; elide: Text.ElideRight }
                    Label {
                        width: parent.width
                        text: card.subtitle
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: AppColors.onSurfaceVariant
                    }
                }
            }
            Button {
                id: addButton
                objectName: "ruleSectionAdd_" + card.target
                anchors.right: parent.right
                flat: true
                text: "＋ 添加"
                onClicked: card.add()
            }
        }

        Column {
            visible: card.rules.length === 0
            width: parent.width
            spacing: 4
            Label {
                objectName: "ruleSectionEmpty"
                text: "暂未添加，点击右上角加号开始"
                color: AppColors.onSurfaceVariant
            }
            Label {
                objectName: "ruleSectionExample"
                width: parent.width
                text: card.examples[card.target] || ""
                font.family: "monospace"
                font.pixelSize: 11
                wrapMode: Text.WrapAnywhere
                color: AppColors.onSurfaceVariant
            }
        }

        Column {
            id: list
            width: parent.width
            Repeater {
                id: rows
                model: card.rules
                delegate: Item {
                    id: slot
                    required property var modelData
                    required property int index
                    // The key a drag keeps the row by.
                    readonly property string key: "rule-" + modelData.id
                    objectName: key
                    width: list.width
                    height: ruleRow.implicitHeight
                    z: handle.pressed ? 2 : 1

                    UserRuleRow {
                        id: ruleRow
                        x: card.reorderable ? 24 : 0
                        y: handle.pressed ? handle.dragY : 0
                        width: slot.width - x
                        rule: slot.modelData
                        onTap: card.edit(slot.modelData)
                        onToggle: (enabled) => card.toggle(slot.modelData, enabled)
                        onDeleteRule: card.deleteRule(slot.modelData)
                    }
                    Label {
                        objectName: "ruleDragHandle"
                        visible: card.reorderable
                        width: 24
                        height: slot.height
                        verticalAlignment: Text.AlignVCenter
                        text: "⠿"
                        color: AppColors.onSurfaceVariant
                        MouseArea {
                            id: handle
                            property real dragY: 0
                            property real startY: 0
                            anchors.fill: parent
                            enabled: card.reorderable
                            cursorShape: Qt.SizeVerCursor
                            onPressed: (mouse) => { startY = mouse.y; dragY = 0 }
                            onPositionChanged: (mouse) => dragY = mouse.y - startY
                            onReleased: {
                                // The gap the row's middle was dropped in.
                                const middle = slot.y + slot.height / 2 + dragY
                                let gap = 0
                                for (let i = 0; i < rows.count; ++i) {
                                    const other = rows.itemAt(i)
                                    if (middle > other.y + other.height / 2)
                                        gap = i + 1
                                }
                                dragY = 0
                                card.moveRow(slot.index, gap)
                            }
                        }
                    }
                }
            }
        }
    }
}
