import QtQuick
import QtQuick.Controls
import Brindlewave

// A control that opens a small popup (typically a menu) by its top-right
// corner: the popup's right edge at the control's left edge moved by 48, its
// top 8 above the control, kept 16 clear of the window's right and bottom
// edges. While open it follows the control each frame the window lays out.
// The children are the control; `popup` is a Component whose item may use
// `route.close()`.
Item {
    id: anchor
    objectName: "cornerPopupAnchor"

    default property alias target: holder.data
    property Component popup: null
    property bool isOpen: false
    property point offset: Qt.point(0, 0)
    property point extraOffset: Qt.point(0, 0)
    property var route: null
    property int duration: 250

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item { id: holder; anchors.fill: parent }

    function updatePosition() {
        if (!anchor.Window.window || anchor.width <= 0 && anchor.height <= 0)
            return
        // The system reserves no insets on a desktop window.
        const corner = anchor.mapToItem(null, 0, 0)
        const next = PopupMotion.cornerOffset(corner, extraOffset)
        if (next.x !== offset.x || next.y !== offset.y)
            offset = next
    }

    function open(extra) {
        if (isOpen || !popup)
            return null
        extraOffset = extra !== undefined ? extra : Qt.point(0, 0)
        updatePosition()
        isOpen = true
        route = routeComponent.createObject(Overlay.overlay)
        route.open()
        return route
    }
    function routeClosed(done) {
        if (route === done)
            route = null
        isOpen = false
        Qt.callLater(() => done.destroy())
    }
    function close() {
        if (route)
            route.close()
    }

    Connections {
        target: anchor.Window.window
        enabled: anchor.isOpen
        function onAfterAnimating() { anchor.updatePosition() }
    }

    Component {
        id: routeComponent
        Popup {
            id: shown
            objectName: "cornerPopupRoute"
            property real progress: 0
            // What the popup shows: the anchor's `popup` item.
            readonly property Item content: contentLoader.item
            readonly property real eased: PopupMotion.cornerEase(progress)
            readonly property point place: PopupMotion.cornerPosition(parent ? parent.width : 0,
                                                                      parent ? parent.height : 0,
                                                                      width, height, anchor.offset)
            x: place.x
            y: place.y
            padding: 0
            modal: false
            dim: false
            closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
            background: null
            onClosed: anchor.routeClosed(shown)
            enter: Transition { NumberAnimation { property: "progress"; from: 0; to: 1; duration: anchor.duration } }
            exit: Transition { NumberAnimation { property: "progress"; to: 0; duration: anchor.duration } }
            contentItem: Item {
                implicitWidth: contentLoader.item ? contentLoader.item.implicitWidth : 0
                implicitHeight: contentLoader.item ? contentLoader.item.implicitHeight : 0
                Loader {
                    id: contentLoader
                    objectName: "cornerPopupContent"
                    sourceComponent: anchor.popup
                    opacity: Math.min(1, Math.max(0, shown.eased))
                    transformOrigin: Item.TopRight
                    scale: shown.eased
                    y: -0.02 * height * (1 - shown.eased)
                    onLoaded: if (item.route !== undefined) item.route = shown
                }
            }
        }
    }
}
