import QtQuick
import Brindlewave

// The welcome page's frame: a back request cannot leave it; the content is
// laid out for the room left inside the safe area, with the theme's colours.
FocusScope {
    id: frame
    objectName: "welcomePageFrame"

    // Built with `availableWidth` and `availableHeight` set.
    property Component content: null
    // The platform's unsafe edges; this platform reports none.
    property real safeTop: 0
    property real safeBottom: 0
    property real safeLeft: 0
    property real safeRight: 0

    focus: true
    Keys.onBackPressed: (event) => { event.accepted = true }
    Shortcut {
        sequences: [StandardKey.Back, "Back"]
        context: Qt.WindowShortcut
        onActivated: {}
    }

    Rectangle { anchors.fill: parent; color: AppColors.surface }
    Item {
        id: safeArea
        objectName: "welcomeSafeArea"
        anchors.fill: parent
        anchors.topMargin: frame.safeTop
        anchors.bottomMargin: frame.safeBottom
        anchors.leftMargin: frame.safeLeft
        anchors.rightMargin: frame.safeRight
        Loader {
            anchors.fill: parent
            sourceComponent: frame.content
            onLoaded: {
                if (item.availableWidth !== undefined)
                    item.availableWidth = Qt.binding(() => safeArea.width)
                if (item.availableHeight !== undefined)
                    item.availableHeight = Qt.binding(() => safeArea.height)
            }
        }
    }
}
