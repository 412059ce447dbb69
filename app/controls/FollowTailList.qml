import QtQuick

// Keeps a growing list at its end while `autoScrollToEnd` is on and reports
// the user's own scrolls (the logs and requests pages turn following off on
// them). Its own scrolls are never reported, and while the scroll that
// follows switching it on runs, new items start no second one.
Item {
    id: follow

    property Flickable list: null
    property var items: []
    property bool autoScrollToEnd: false
    property bool isAutoScrolling: false
    // The end to follow is the top (a list drawn bottom to top, newest first).
    property bool endAtTop: false
    property var shownItems: []
    signal userScroll()

    objectName: "followTailList"

    function sameItems(a, b) {
        if (a === b)
            return true
        if (!a || !b || a.length !== b.length)
            return false
        for (let i = 0; i < a.length; ++i)
            if (a[i] !== b[i])
                return false
        return true
    }
    function endY() {
        if (endAtTop)
            return list.originY
        return Math.max(list.originY, list.originY + list.contentHeight - list.height)
    }
    function atEnd() {
        return endAtTop ? list.contentY <= endY() : list.contentY >= endY()
    }
    // After the current frame, so the new rows count in the extent.
    function scrollToEnd(done) {
        Qt.callLater(function() {
            if (!follow.visible || !follow.list || follow.atEnd()) {
                if (done)
                    done()
                return
            }
            toEnd.stop()
            toEnd.to = follow.endY()
            toEnd.whenDone = done || null
            toEnd.start()
        })
    }

    onAutoScrollToEndChanged: {
        if (!autoScrollToEnd)
            return
        isAutoScrolling = true
        scrollToEnd(function() { follow.isAutoScrolling = false })
    }
    onItemsChanged: {
        const changed = !sameItems(items, shownItems)
        shownItems = items ? items.slice() : []
        if (autoScrollToEnd && changed && !isAutoScrolling)
            scrollToEnd(null)
    }

    Connections {
        target: follow.list
        // Only a drag, flick or wheel moves the view this way; the animation
        // below sets the position directly.
        function onMovementStarted() { if (!follow.isAutoScrolling) follow.userScroll() }
        // Rows not yet built count with an estimated height, so the extent
        // moves as they are made: a followed view stays pinned to its end.
        function onOriginYChanged() { follow.pin() }
        function onContentHeightChanged() { follow.pin() }
    }
    function pin() {
        if (!autoScrollToEnd || !list || list.moving || toEnd.running || !visible)
            return
        if (!atEnd())
            list.contentY = endY()
    }

    NumberAnimation {
        id: toEnd
        property var whenDone: null
        target: follow.list
        property: "contentY"
        duration: 200
        easing.type: Easing.Bezier
        easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
        onFinished: {
            const done = whenDone
            whenDone = null
            if (done)
                done()
        }
        onStopped: if (!running && whenDone) { const done = whenDone; whenDone = null; done() }
    }
}
