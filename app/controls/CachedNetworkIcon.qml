import QtQuick
import Brindlewave

// A picture fetched from an address through the icon file cache. The default
// icon shows until a file is drawn, and stays when none can be had or drawn.
Item {
    id: icon
    objectName: "cachedNetworkIcon"

    property string address
    property real side: 24

    implicitWidth: side
    implicitHeight: side

    Image {
        objectName: "cachedFallbackIcon"
        anchors.fill: parent
        visible: !cached.loaded
        sourceSize: Qt.size(icon.side, icon.side)
        source: visible ? PageText.svgSource("assets/images/icons/proxy_default.svg", AppColors.secondaryContainer,
                                             AppColors.primary, AppColors.surface, AppColors.outlineVariant)
                        : ""
    }
    CachedIconImage {
        id: cached
        objectName: "cachedIconImage"
        anchors.fill: parent
        address: icon.address
    }
}
