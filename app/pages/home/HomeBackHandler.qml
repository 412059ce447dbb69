import QtQuick
import Brindlewave

// The back request of the home page: the current page's navigator pops when
// it can, else the window-close handling runs. The home route itself is never
// left, so the guard always answers no.
BackGuard {
    id: handler
    objectName: "homeBackHandler"

    required property HomeViewModel home

    mayLeave: function(page) {
        home.back()
        return false
    }
}
