pragma Singleton
import QtQuick

// Where the home's pages lie in the window (window coordinates), kept by the
// home's page view while it shows; empty while none does. Views that float
// over every page stay inside it, clear of the navigation around it.
QtObject {
    property rect rect: Qt.rect(0, 0, 0, 0)
    // The view that set it: a view going away clears only its own.
    property Item owner: null
    // Where the window's full pages stand (below the title band), for the
    // times no home page shows: a page pushed over the whole home.
    property rect base: Qt.rect(0, 0, 0, 0)
    // The room the floating views keep to.
    readonly property rect current: rect.width > 0 ? rect : base
}
