import QtQuick
import QtQuick.Shapes
import Brindlewave

// One of the seven empty-state pictures ("log", "proxy", "data", "profile",
// "script", "rule", "connection") on its star-shaped backdrop.
Item {
    id: art
    objectName: "emptyStateIllustration"

    property string kind: "data"
    readonly property var info: PageText.emptyStateArt(kind, width, height)

    implicitWidth: 200
    implicitHeight: 200

    Shape {
        objectName: "emptyStateBackdrop"
        anchors.fill: parent
        antialiasing: true
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillColor: art.info.primaryBackdrop ? AppColors.primaryContainer : AppColors.secondaryContainer
            PathSvg { path: art.info.path || "" }
        }
    }
    ThemedSvgPicture {
        anchors.fill: parent
        asset: art.info.asset || ""
    }
}
