import QtQuick
import Brindlewave

// The rows of one added-rules list, in the list's order, without scrolling
// of its own. A dragged row follows the pointer; where it is dropped gives
// the position the list model takes (counted before the move).
Column {
    id: rows
    objectName: "addedRulesRows"

    property var model: null
    property int dragFrom: -1
    property real dragOffset: 0
    property real dragStartY: 0

    // The position before the move at which y falls: the rows whose middle
    // lies above it.
    function dropIndex(y) {
        let index = 0
        for (let i = 0; i < repeater.count; ++i) {
            const r = repeater.itemAt(i)
            if (r && r.y + r.height / 2 < y)
                index = i + 1
        }
        return index
    }

    Repeater {
        id: repeater
        model: rows.model ? rows.model.rules : []
        delegate: RuleItem {
            required property var modelData
            required property int index
            objectName: "ruleItem_" + modelData.id
            width: rows.width
            rule: modelData
            dragging: rows.dragFrom === index
            transform: Translate { y: rows.dragFrom === index ? rows.dragOffset : 0 }
            onTapped: rows.model.editRule(modelData.id)
            onSelectToggled: rows.model.toggleSelected(modelData.id)
            onDragStarted: { rows.dragFrom = index; rows.dragOffset = 0; rows.dragStartY = y + height / 2 }
            onDragMoved: at => rows.dragOffset = at - rows.dragStartY
            onDragEnded: at => {
                const from = rows.dragFrom
                rows.dragFrom = -1
                rows.dragOffset = 0
                if (isNaN(at) || from < 0)
                    return
                const to = rows.dropIndex(at)
                if (to !== from && to !== from + 1)
                    rows.model.reorderRule(from, to)
            }
        }
    }
}
