import QtQuick
import QtQuick.Controls
import Brindlewave

// One switch of the application settings: it shows its field and writes
// that field alone; what the flag does belongs to those who read it.
SettingsListItem {
    id: item

    // The AppSettingSwitches of the page.
    property var switches: null
    property string field
    property int revision: 0

    objectName: "appSwitch_" + field
    delegate: (item.revision, item.switches ? {
        type: "switch",
        value: item.switches.value(item.field),
        onChanged: on => item.switches.setValue(item.field, on)
    } : null)

    Connections {
        target: item.switches
        function onChanged() { item.revision++ }
    }
}
