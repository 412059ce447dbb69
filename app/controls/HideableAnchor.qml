import QtQuick

// Holds the closed view of a row that opens in place. While `placeholderSize`
// is set the view is lent to the transition and an empty box of that size
// keeps its place; otherwise the view is here, hidden while `isVisible` is
// false but still taking its place (its state and animations kept).
Item {
    id: anchor
    objectName: "hideableAnchor"

    property var placeholderSize: null
    property bool isVisible: true
    property Item child: null
    readonly property bool inTree: placeholderSize === null

    implicitWidth: inTree ? (child ? child.implicitWidth : 0) : placeholderSize.width
    implicitHeight: inTree ? (child ? child.implicitHeight : 0) : placeholderSize.height

    function setPlaceholderSize(size) {
        const same = size === null ? placeholderSize === null
                                   : placeholderSize !== null && placeholderSize.width === size.width
                                     && placeholderSize.height === size.height
        if (!same)
            placeholderSize = size
    }
    function setVisible(on) {
        if (isVisible !== on)
            isVisible = on
    }
    // Takes the view back from the transition.
    function reclaim() {
        if (child && child.parent !== anchor) {
            child.parent = anchor
            child.scale = 1
            child.opacity = 1
            child.x = 0
            child.y = 0
        }
    }
    onInTreeChanged: if (inTree) reclaim()
    onChildChanged: reclaim()
    Binding {
        target: anchor.child
        when: anchor.child !== null && anchor.inTree
        property: "visible"
        value: anchor.isVisible
        restoreMode: Binding.RestoreNone
    }
    Binding {
        target: anchor.child
        when: anchor.child !== null && anchor.inTree
        property: "width"
        value: anchor.width
        restoreMode: Binding.RestoreNone
    }
}
