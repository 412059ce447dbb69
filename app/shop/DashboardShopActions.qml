import QtQuick
import QtQuick.Layouts
import Brindlewave

// The dashboard's three shortcuts in one row of equal tiles: "购买套餐",
// "使用帮助" and "邀请返利".
Item {
    id: actions
    objectName: "dashboardShopActions"

    property QtObject model: ownModel
    DashboardShopActionsModel { id: ownModel }

    implicitHeight: row.implicitHeight

    RowLayout {
        id: row
        width: actions.width
        spacing: 10
        Repeater {
            model: actions.model.tiles
            DashboardActionTile {
                required property var modelData
                objectName: "dashboardAction_" + modelData.key
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                glyph: modelData.icon
                label: modelData.label
                onClicked: actions.model.activate(modelData.key, actions)
            }
        }
    }
}
