import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// The failover manager's summary above the list of its groups, in one
// rounded panel. The page that places it hands in the summary and the rows.
Rectangle {
    id: card
    objectName: "failoverStatusCard"

    // The manager's summary header.
    property Component summary: null
    // FailoverGroupRowItem objects, in the manager's order.
    property var groups: []

    implicitHeight: column.implicitHeight + 24
    radius: 12
    color: AppColors.surfaceVariant

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        spacing: 12

        Loader {
            Layout.fillWidth: true
            active: card.summary !== null
            sourceComponent: card.summary
        }
        Repeater {
            model: card.groups
            delegate: FailoverGroupStatusRow {
                required property var modelData
                required property int index
                objectName: "failoverGroupRow" + index
                Layout.fillWidth: true
                group: modelData
            }
        }
    }
}
