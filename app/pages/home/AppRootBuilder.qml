import QtQuick
import QtQuick.Controls
import Brindlewave

// Wraps every screen: the effective text scale for the fonts below it, the
// guarded top inset, the list-tile radius, and the window size reported after
// the frame (never during layout).
Control {
    id: rootBuilder
    objectName: "appRootBuilder"

    required property AppRootModel root
    // The top inset the platform reports; this platform has none.
    property real reportedTopInset: 0
    readonly property real guardedTopInset: reportedTopInset > 0.3 * height ? 20 : reportedTopInset
    readonly property real textScale: root.textScale
    readonly property real listTileRadius: 16
    default property alias screens: holder.data

    padding: 0
    font.pixelSize: Math.round(14 * textScale)

    function build() {
        root.rootBuilt(rootBuilder)
        Style.textScale = textScale
    }
    function reportSize() {
        root.reportViewSize(width, height)
    }

    Component.onCompleted: { build(); Qt.callLater(reportSize) }
    Connections {
        target: rootBuilder.root
        function onThemeChanged() { rootBuilder.build() }
    }
    onWidthChanged: Qt.callLater(reportSize)
    onHeightChanged: Qt.callLater(reportSize)

    contentItem: Item {
        id: holder
    }
}
