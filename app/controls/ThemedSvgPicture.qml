import QtQuick
import Brindlewave

// A bundled picture in the scheme's colours, 200 by 200 unless sized, scaled
// to fit and centred. An empty box stands in while it loads; the error icon
// when it cannot be drawn.
Item {
    id: picture
    objectName: "themedSvgPicture"

    property string asset
    readonly property string source: PageText.svgSource(asset, AppColors.secondaryContainer, AppColors.primary,
                                                        AppColors.surface, AppColors.outlineVariant)
    readonly property bool failed: image.status === Image.Error

    implicitWidth: 200
    implicitHeight: 200

    Image {
        id: image
        objectName: "themedSvgImage"
        anchors.fill: parent
        source: picture.source
        sourceSize: Qt.size(Math.max(1, picture.width), Math.max(1, picture.height))
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        visible: status === Image.Ready
    }
    Image {
        objectName: "themedSvgError"
        anchors.centerIn: parent
        width: Math.min(48, parent.width)
        height: width
        visible: picture.failed
        source: visible ? PageText.svgSource("assets/images/icons/error.svg", AppColors.secondaryContainer,
                                             AppColors.primary, AppColors.surface, AppColors.outlineVariant) : ""
        sourceSize: Qt.size(width, height)
    }
}
