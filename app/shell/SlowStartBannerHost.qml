import QtQuick

// Lays the slow-start banner over the page below it, only while the core
// start-up has failed; otherwise it takes no room.
Item {
    id: host
    objectName: "slowStartBannerHost"

    property bool failed: false
    property bool restarting: false
    property bool coreFailed: false
    signal restartRequested()

    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.top: parent ? parent.top : undefined
    height: failed ? banner.implicitHeight : 0
    visible: failed
    z: 10

    SlowStartBanner {
        id: banner
        anchors.fill: parent
        visible: host.failed
        restarting: host.restarting
        coreFailed: host.coreFailed
        onRestartRequested: host.restartRequested()
    }
}
