import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// The devices of the local network that use this machine's shared proxy:
// the quota summary, then one row per device with its keep box, or the
// address other devices enter when none is there yet.
TitledPage {
    id: page

    property var home: null
    property var result
    property var model: LanDevicesModel {}

    objectName: "lanDevicesPage"
    title: "LAN 设备管理"

    Flickable {
        id: scroll
        objectName: "lanDevicesList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: CommonScrollBar {}

        Column {
            id: column
            x: 16
            y: 16
            width: scroll.width - 32
            spacing: 12

            LanQuotaSummaryCard {
                width: column.width
                model: page.model
            }
            LanDevicesEmptyState {
                visible: page.model.empty
                width: column.width
            }
            Column {
                visible: !page.model.empty
                width: column.width
                spacing: 8

                Repeater {
                    model: page.model.rows
                    delegate: LanDeviceTile {
                        required property var modelData
                        width: column.width
                        row: modelData
                        onKeepToggled: keep => page.model.setPinned(modelData.ip, keep)
                    }
                }
            }
        }
    }
}
