import QtQuick
import Brindlewave

// Room for the window's title bar above a page: only in the narrow layout on
// an operating system whose major version is above 10. The page is the one
// child; the root binds the two conditions from its providers.
Item {
    id: spacer
    objectName: "desktopTitleSpacer"

    property bool narrow: false
    property int osMajorVersion: 0
    readonly property bool banded: narrow && osMajorVersion > 10
    default property alias page: area.data

    Item {
        id: area
        objectName: "titleSpacerPage"
        anchors.fill: parent
        anchors.topMargin: spacer.banded ? 28 : 0
    }
    Loader {
        active: spacer.banded
        width: parent.width
        height: 28
        sourceComponent: WindowTitleBar {}
    }
}
