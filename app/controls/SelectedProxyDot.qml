import QtQuick
import Brindlewave

// The mark in a proxy card's top-right corner: a small filled circle while the
// group `groupName` uses the proxy `proxyName`, nothing otherwise. `names`
// answers which proxy a group uses (selectedName(group)) and announces
// changes (groupChanged(group)).
Item {
    id: dot

    property string groupName
    property string proxyName
    property var names: null
    property bool selected: false

    function refresh() {
        if (!names) {
            selected = false
            return
        }
        const current = names.selectedName(groupName)
        selected = current !== null && current !== undefined && current === proxyName
    }

    objectName: "selectedProxyDot"
    onGroupNameChanged: { if (names) names.watch(groupName); refresh() }
    onProxyNameChanged: refresh()
    onNamesChanged: { if (names) names.watch(groupName); refresh() }
    Component.onCompleted: refresh()

    Connections {
        target: dot.names
        function onGroupChanged(group) { if (group === dot.groupName) dot.refresh() }
    }

    Rectangle {
        objectName: "selectedProxyMark"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 6
        width: 8
        height: 8
        radius: 4
        visible: dot.selected
        color: AppColors.primary
    }
}
