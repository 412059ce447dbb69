import QtQuick

// A page that the back request cannot leave directly: the Back key or the
// mouse's back button asks mayLeave(page) first, and the page is left (pageLeft()
// is raised) only when it answers true while the page is still shown.
FocusScope {
    id: guard
    objectName: "backGuard"

    // page -> truth value.
    property var mayLeave: function(page) { return true }
    default property alias content: holder.data

    signal pageLeft()

    function requestBack() {
        const answer = mayLeave(guard)
        if (answer === true && guard.visible)
            pageLeft()
    }

    focus: true
    Keys.onBackPressed: (event) => { event.accepted = true; BackGuards.targetFrom(guard).requestBack() }
    // One shortcut per window, which hands the key to the guard it is for.
    Shortcut {
        sequences: [StandardKey.Back, "Back"]
        context: Qt.WindowShortcut
        enabled: guard.visible && BackGuards.holdsShortcut(guard)
        onActivated: BackGuards.targetFrom(guard).requestBack()
    }
    onVisibleChanged: visible ? BackGuards.add(guard) : BackGuards.remove(guard)
    Component.onCompleted: if (visible) BackGuards.add(guard)
    Component.onDestruction: BackGuards.remove(guard)

    Item {
        id: holder
        anchors.fill: parent
    }
    // Sees only the back button; every other press goes through to the page.
    MouseArea {
        objectName: "backButtonArea"
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: guard.requestBack()
    }
}
