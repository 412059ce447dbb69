import QtQuick
import QtQuick.Controls
import Brindlewave

// One row of an action menu. A danger row keeps its error background even
// without an action; only its icon and label fade.
ItemDelegate {
    id: row

    property var item: ({})
    property var menu: null
    readonly property bool danger: item.isDanger === true
    readonly property bool live: menu !== null && menu.actionable(item)
    readonly property color ink: {
        const c = danger ? AppColors.onError : AppColors.onSurface
        return live ? c : Qt.rgba(c.r, c.g, c.b, 77 / 255)
    }

    objectName: menu ? menu.rowName(item) : "actionRow"
    enabled: live
    padding: 0
    implicitWidth: Math.max(menu ? menu.minRowWidth : 200, content.implicitWidth)
    implicitHeight: content.implicitHeight
    onClicked: menu.choose(item)

    background: Rectangle {
        color: row.danger ? AppColors.error : AppColors.surface
        Rectangle {
            anchors.fill: parent
            color: row.ink
            opacity: row.down ? 0.12 : row.hovered ? 0.08 : 0
        }
    }
    contentItem: Item {
        id: content
        implicitWidth: 16 + (icon.visible ? icon.implicitWidth + (row.menu ? row.menu.iconGap : 16) : 0)
                       + label.implicitWidth + 64
        implicitHeight: Math.max(icon.visible ? icon.implicitHeight : 0, label.implicitHeight) + 32
        Text {
            id: icon
            objectName: row.objectName + "Icon"
            visible: typeof row.item.icon === "string" && row.item.icon.length > 0
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: visible ? row.item.icon : ""
            font.family: "Material Icons"
            font.pixelSize: 19
            color: row.ink
        }
        Text {
            id: label
            objectName: row.objectName + "Label"
            x: icon.visible ? icon.x + icon.width + (row.menu ? row.menu.iconGap : 16) : 16
            width: parent.width - x - 64
            anchors.verticalCenter: parent.verticalCenter
            text: row.item.label || ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: row.menu ? row.menu.labelSize : 15
            color: row.ink
        }
    }
}
