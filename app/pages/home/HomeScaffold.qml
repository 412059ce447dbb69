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
    function reportPageArea() {
        const r = area.mapToItem(null, 0, 0, area.width, area.height)
        PageArea.owner = scaffold
        PageArea.rect = Qt.rect(r.x, r.y, r.width, r.height)
    }
    Component.onCompleted: Qt.callLater(reportPageArea)
    Component.onDestruction: {
        if (PageArea.owner === scaffold) {
            PageArea.owner = null
            PageArea.rect = Qt.rect(0, 0, 0, 0)
        }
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
            onWidthChanged: {
                Qt.callLater(scaffold.reportSideWidth)
                Qt.callLater(scaffold.reportPageArea)
            }
            onHeightChanged: Qt.callLater(scaffold.reportPageArea)
            onXChanged: Qt.callLater(scaffold.reportPageArea)
            onYChanged: Qt.callLater(scaffold.reportPageArea)
        }
    }
    Connections {
        target: scaffold.home
        function onNavigationChanged() { Qt.callLater(scaffold.reportSideWidth) }
    }
}
