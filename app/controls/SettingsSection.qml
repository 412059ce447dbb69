import QtQuick
import Brindlewave

// A settings section: the dense header with the title when there is one
// (its room scaled with the text), then the items with dividers between them.
Column {
    id: section
    objectName: "settingsSection"

    property string title
    property real headerTopInset: 8 * Style.textScale
    default property alias items: rows.data

    SettingsSectionHeader {
        width: section.width
        visible: section.title.length > 0
        title: section.title
        topInset: section.headerTopInset
        bottomInset: 2 * Style.textScale
    }
    Item {
        width: section.width
        height: rows.height
        Column {
            id: rows
            width: parent.width
            spacing: 1
        }
        Repeater {
            model: Math.max(0, rows.children.length - 1)
            Rectangle {
                required property int index
                objectName: "sectionDivider"
                x: 16
                width: parent.width - 32
                height: 1
                y: rows.children[index + 1] ? rows.children[index + 1].y - 1 : 0
                color: AppColors.outlineVariant
            }
        }
    }
}
