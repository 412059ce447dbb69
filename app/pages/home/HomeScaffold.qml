import QtQuick
import QtQuick.Layouts
import Brindlewave

// The child alone in the mobile view; beside the rail otherwise. Outside the
// mobile view the width left to the page area is reported after the frame,
// so the pages know the side rail's share.
Item {
    id: scaffold
    objectName: "homeScaffold"

    required property HomeViewModel home
    default property alias child: area.data

    function reportSideWidth() {
        if (!home.mobile)
            home.reportPageAreaWidth(area.width)
    }

    RowLayout {
        anchors.fill: parent
        spacing: 0

        NavigationRail {
            visible: !scaffold.home.mobile
            home: scaffold.home
            Layout.fillHeight: true
        }
        Item {
            id: area
            objectName: "pageArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            onWidthChanged: Qt.callLater(scaffold.reportSideWidth)
        }
    }
    Connections {
        target: scaffold.home
        function onNavigationChanged() { Qt.callLater(scaffold.reportSideWidth) }
    }
}
