import QtQuick
import QtQuick.Controls
import Brindlewave

// A closed view (a settings row) that opens in place: a tap grows it, from
// its own rectangle, into a page over the whole of the nearest navigator,
// cross-fading from the closed content to the open one; closing shrinks the
// page back to where the view is then.
//
// `closedContent` builds the closed view (its item may call `popupView.open()`);
// `openContent` builds the page, whose item gets `route` and closes it with
// `route.close(result)`; `closed(result)` follows the close.
Item {
    id: view
    objectName: "anchoredPopupView"

    property Component closedContent: null
    property Component openContent: null
    property var navigator: null
    property var route: null
    signal closed(var result)

    readonly property alias anchor: hideable
    implicitWidth: hideable.implicitWidth
    implicitHeight: hideable.implicitHeight

    function nearestNavigator() {
        return navigator || Sheets.navigatorOf(parent)
    }
    function open() {
        if (route)
            return route
        const stack = nearestNavigator()
        if (!stack)
            return null
        route = stack.push(routeComponent, { popupView: view, navigator: stack }, StackView.Immediate)
        if (!route)
            return null
        route.finished.connect(result => {
            route = null
            view.closed(result)
        })
        route.start()
        return route
    }

    HideableAnchor {
        id: hideable
        width: view.width
        child: closedLoader.item
    }
    Loader {
        id: closedLoader
        sourceComponent: view.closedContent
        onLoaded: if (item.popupView !== undefined) item.popupView = view
    }
    TapHandler { onTapped: view.open() }

    Component {
        id: routeComponent
        AnchoredPopupRoute {}
    }
}
