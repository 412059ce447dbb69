import QtQuick
import Brindlewave

// A picture fetched from an address and kept in a file cache. The fetching
// and the cache come later; until then the default icon shows, as it does
// whenever no file is there yet.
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
        sourceSize: Qt.size(icon.side, icon.side)
        source: PageText.svgSource("assets/images/icons/proxy_default.svg", AppColors.secondaryContainer,
                                   AppColors.primary, AppColors.surface, AppColors.outlineVariant)
    }
}
