pragma Singleton
import QtQuick

// Who answers a window's Back key. Every guard would want it, but two
// shortcuts on one key in one window cancel each other out, and the home
// screen's guard is always up beneath a page's own. So the first guard shown
// in a window holds the one shortcut, and the key goes to the guard shown
// last that is on screen (a kept page off to the side does not count) and
// holds no other such guard inside it.
QtObject {
    // The shown guards, in the order they were shown.
    property var shown: []

    function add(guard) {
        if (shown.indexOf(guard) < 0)
            shown = shown.concat([guard])
    }
    function remove(guard) {
        const at = shown.indexOf(guard)
        if (at < 0)
            return
        const next = shown.slice()
        next.splice(at, 1)
        shown = next
    }
    function holdsShortcut(guard) {
        const window = guard.Window.window
        for (let i = 0; i < shown.length; ++i)
            if (shown[i].Window.window === window)
                return shown[i] === guard
        return false
    }
    function onScreen(guard, window) {
        const r = guard.mapToItem(null, 0, 0, guard.width, guard.height)
        return r.x < window.width && r.y < window.height && r.x + r.width > 0 && r.y + r.height > 0
    }
    function holds(outer, inner) {
        for (let p = inner.parent; p; p = p.parent)
            if (p === outer)
                return true
        return false
    }
    function target(window) {
        const live = shown.filter(g => g.visible && g.Window.window === window && onScreen(g, window))
        for (let i = live.length - 1; i >= 0; --i)
            if (!live.some(other => other !== live[i] && holds(live[i], other)))
                return live[i]
        return null
    }
    // The guard that answers a Back key pressed while `guard` has the focus.
    function targetFrom(guard) {
        return target(guard.Window.window) || guard
    }
}
