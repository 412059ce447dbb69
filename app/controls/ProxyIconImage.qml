import QtQuick
import Brindlewave

// A proxy's picture in a square: the default icon for an empty source, the
// image decoded from the text after "base64," (the default icon when it cannot
// be drawn), and anything else, damaged Base64 included, fetched by address.
Item {
    id: icon
    objectName: "proxyIconImage"

    property string source
    property real side: 24
    readonly property var read: PageText.proxyIconSource(source)
    readonly property string shown: read.kind === "image" && decoded.status === Image.Error ? "default" : read.kind
    readonly property string defaultSource: PageText.svgSource("assets/images/icons/proxy_default.svg",
        AppColors.secondaryContainer, AppColors.primary, AppColors.surface, AppColors.outlineVariant)

    implicitWidth: side
    implicitHeight: side
    width: side
    height: side

    Image {
        id: decoded
        objectName: "proxyDecodedIcon"
        anchors.fill: parent
        visible: icon.shown === "image"
        source: icon.read.kind === "image" ? icon.read.image : ""
        sourceSize: Qt.size(icon.side, icon.side)
        fillMode: Image.PreserveAspectFit
    }
    Image {
        objectName: "proxyDefaultIcon"
        anchors.fill: parent
        visible: icon.shown === "default"
        source: visible ? icon.defaultSource : ""
        sourceSize: Qt.size(icon.side, icon.side)
    }
    Loader {
        anchors.fill: parent
        active: icon.shown === "address"
        sourceComponent: CachedNetworkIcon { address: icon.read.address || ""; side: icon.side }
    }
}
