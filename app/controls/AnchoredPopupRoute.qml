import QtQuick
import QtQuick.Controls
import Brindlewave

// The page of a row that opens in place, pushed on the row's own navigator.
// Its animation runs 300 ms each way; every frame is PopupMotion's container
// transform at the animation's value and last two statuses. The page below
// stays drawn while the transform runs.
//
// The anchor is either a HideableAnchor, which lends its view to the
// transform, or any other item (a settings row), which is drawn into the
// transform from a live picture and hidden in its place for as long as the
// route is up. The page leaves through closeWithPageResult(), which hands on
// the page's own `result`.
Item {
    id: route
    objectName: "anchoredPopupRoute"

    property var popupView: null
    property var navigator: null
    property real value: 0
    property string lastStatus: "none"
    property string currentStatus: "none"
    property rect beginRect: Qt.rect(0, 0, 0, 0)
    property rect endRect: Qt.rect(0, 0, width, height)
    property var result: undefined
    property bool closing: false
    property bool done: false
    readonly property var frame: PopupMotion.transformFrame(value, lastStatus, currentStatus, beginRect, endRect)
    readonly property bool settled: currentStatus === "completed"
    readonly property Item openItem: openLoader.item
    readonly property var anchor: popupView ? popupView.anchor : null
    // An anchor that cannot lend its view is pictured instead.
    readonly property bool picturesAnchor: anchor !== null && typeof anchor.setPlaceholderSize !== "function"

    signal finished(var result)

    function setStatus(status) {
        lastStatus = currentStatus
        currentStatus = status
        if (status === "completed")
            toggleHideable(true)
        else if (status === "dismissed")
            toggleHideable(false)
    }
    function toggleHideable(hide) {
        if (!anchor || typeof anchor.setVisible !== "function")
            return
        anchor.setPlaceholderSize(null)
        anchor.setVisible(!hide)
    }
    function below() {
        return navigator && navigator.depth > 1 ? navigator.get(navigator.depth - 2, StackView.DontLoad) : null
    }
    // The anchor's rectangle in the navigator's coordinates; a missing anchor
    // or navigator keeps the rectangle it had.
    function measureAnchor() {
        if (!navigator || !anchor || !anchor.Window.window)
            return
        const r = anchor.mapToItem(navigator, 0, 0, anchor.width, anchor.height)
        beginRect = Qt.rect(r.x, r.y, r.width, r.height)
        if (typeof anchor.setPlaceholderSize === "function")
            anchor.setPlaceholderSize(Qt.size(r.width, r.height))
    }
    function afterNextFrame(fn) {
        const w = route.Window.window
        if (!w) {
            fn()
            return
        }
        const once = function() {
            w.frameSwapped.disconnect(once)
            fn()
        }
        w.frameSwapped.connect(once)
        w.update()
    }
    function start() {
        keepBelowDrawn(true)
        measureAnchor()
        run(1)
    }
    function close(value) {
        if (closing || done)
            return
        closing = true
        result = value
        keepBelowDrawn(true)
        // The row may have moved (a scroll) while the page was open.
        afterNextFrame(measureAnchor)
        run(0)
    }
    function pageResult() {
        return openItem && openItem.result !== undefined ? openItem.result : undefined
    }
    // How a page inside the route leaves: with what it holds as its result.
    function closeWithPageResult() {
        close(pageResult())
    }
    // The navigator's back request: the page may keep it (a search to leave,
    // a guard that clears a selection first); otherwise the route closes.
    function interceptBack() {
        if (closing || done)
            return true
        const page = openItem
        if (page && typeof page.interceptBack === "function" && page.interceptBack())
            return true
        if (page && typeof page.requestBack === "function")
            page.requestBack()
        else
            closeWithPageResult()
        return true
    }
    function run(to) {
        animation.stop()
        animation.to = to
        animation.duration = 300 * Math.abs(to - value)
        setStatus(to === 1 ? "forward" : "reverse")
        animation.start()
    }
    // An immediate push still leaves the page below where the navigator's
    // exit transition ends; the transform draws it in place.
    function keepBelowDrawn(on) {
        const b = below()
        if (!b)
            return
        if (on) {
            b.x = 0
            b.opacity = 1
        }
        b.visible = on
    }
    NumberAnimation {
        id: animation
        target: route
        property: "value"
        onFinished: {
            if (route.value >= 1) {
                route.setStatus("completed")
                route.keepBelowDrawn(false)
                return
            }
            route.setStatus("dismissed")
            route.done = true
            const stack = route.navigator
            const answer = route.result
            if (stack && stack.currentItem === route)
                stack.pop(StackView.Immediate)
            route.finished(answer)
        }
    }

    // Removed without closing (a pop from elsewhere): the row comes back.
    StackView.onRemoved: {
        if (!done) {
            done = true
            const a = anchor
            if (a && typeof a.setVisible === "function")
                afterNextFrame(() => { a.setPlaceholderSize(null); a.setVisible(true) })
            finished(pageResult())
        }
    }

    Rectangle {
        id: container
        objectName: "anchoredPopupContainer"
        x: route.frame.x
        y: route.frame.y
        width: route.frame.width
        height: route.frame.height
        color: AppColors.surface
        clip: true
        antialiasing: true

        // The closed view, lent by the anchor while it is out of the tree,
        // scaled as a whole to the current width.
        Item {
            id: closedLayer
            objectName: "anchoredPopupClosedLayer"
            width: route.beginRect.width
            height: route.beginRect.height
            transformOrigin: Item.TopLeft
            scale: route.beginRect.width > 0 ? container.width / route.beginRect.width : 1
            opacity: route.frame.closedOpacity
            visible: !route.settled
            ShaderEffectSource {
                objectName: "anchoredPopupPicture"
                anchors.fill: parent
                sourceItem: route.picturesAnchor && !route.done ? route.anchor : null
                hideSource: sourceItem !== null
                live: true
            }
            Connections {
                target: route.picturesAnchor ? null : route.anchor
                function onInTreeChanged() { closedLayer.borrow() }
            }
            function borrow() {
                const a = route.anchor
                if (a && !a.inTree && a.child) {
                    a.child.parent = closedLayer
                    a.child.visible = true
                    a.child.x = 0
                    a.child.y = 0
                }
            }
        }
        // The page at its final size, cut at the container's edges.
        Loader {
            id: openLoader
            objectName: "anchoredPopupOpenLayer"
            width: Math.max(route.endRect.width, container.width)
            height: Math.max(route.endRect.height, container.height)
            opacity: route.frame.openOpacity
            sourceComponent: route.popupView ? route.popupView.openContent : null
            onLoaded: if (item.route !== undefined) item.route = route
        }
    }
}
