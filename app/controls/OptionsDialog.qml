import QtQuick
import QtQuick.Controls
import Brindlewave

// A single choice: one radio row per option, labelled by `textOf`, the current
// option marked and scrolled into view after the first frame. Choosing a row
// answers { value: option }; a dismissal answers undefined. A current value
// that is none of the options marks nothing.
CommonDialogFrame {
    id: dialog

    property var options: []
    property var value: null
    // option -> label.
    property var textOf: function(option) { return String(option) }

    function same(a, b) {
        const noneA = a === null || a === undefined
        const noneB = b === null || b === undefined
        return noneA || noneB ? noneA === noneB : a === b
    }
    readonly property int currentIndex: {
        for (let i = 0; i < options.length; ++i)
            if (same(options[i], value))
                return i
        return -1
    }

    objectName: "optionsDialog"
    padding: 0
    leftPadding: 0
    rightPadding: 0
    topPadding: 8
    bottomPadding: 8

    onOpened: Qt.callLater(() => {
        const row = rows.itemAt(currentIndex)
        if (!row)
            return
        const box = dialog.contentItem
        const bottom = row.y + row.height
        if (bottom > box.contentY + box.height)
            box.contentY = Math.min(bottom - box.height, box.contentHeight - box.height)
    })

    Column {
        width: parent.width

        Repeater {
            id: rows
            model: dialog.options.length

            RadioDelegate {
                required property int index
                objectName: "option_" + index
                width: parent.width
                text: dialog.textOf(dialog.options[index])
                checked: index === dialog.currentIndex
                onClicked: dialog.finish({ value: dialog.options[index] })
            }
        }
    }
}
