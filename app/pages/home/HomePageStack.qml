import QtQuick
import QtQuick.Controls

// A page's own navigator beside the rail: the page is its first route, and
// the routes pushed from inside the page stay in the page area. Covered
// routes are kept. Every nested navigator slides horizontally over a
// transparent fill, the app's one page transition.
StackView {
    id: stack

    required property string label
    property var home: null

    objectName: "pageStack_" + label
    background: null

    function canGoBack() { return depth > 1 }
    // A page that answers interceptBack() with true has handled the request
    // itself (a titled page leaving its search).
    function popOne() {
        if (depth <= 1)
            return
        if (currentItem && typeof currentItem.interceptBack === "function" && currentItem.interceptBack())
            return
        pop()
    }
    function popToFirst() { if (depth > 1) pop(null) }

    pushEnter: Transition {
        XAnimator { from: stack.width; to: 0; duration: 250; easing.type: Easing.OutCubic }
    }
    pushExit: Transition {
        XAnimator { from: 0; to: -stack.width; duration: 250; easing.type: Easing.OutCubic }
    }
    popEnter: Transition {
        XAnimator { from: -stack.width; to: 0; duration: 250; easing.type: Easing.OutCubic }
    }
    popExit: Transition {
        XAnimator { from: 0; to: stack.width; duration: 250; easing.type: Easing.OutCubic }
    }

    Component.onCompleted: if (home) home.registerStack(label, stack)
    Component.onDestruction: if (home) home.unregisterStack(label, stack)
}
