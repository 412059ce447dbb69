import QtQuick
import Brindlewave

// A cross-fade between two children that also slide sideways: the second
// comes in from the right as the first leaves to the left, and back. The
// child underneath takes no input and no focus, and is drawn only while the
// change runs. `progress` runs 0 (first
// shown) to 1 (second shown).
Item {
    id: fade
    objectName: "slideCrossFade"

    property Item first: null
    property Item second: null
    property bool showSecond: false
    property int duration: 250
    property real progress: showSecond ? 1 : 0
    // "forward", "reverse", "completed" or "dismissed".
    property string status: showSecond ? "completed" : "dismissed"
    readonly property bool secondOnTop: status === "forward" || status === "completed"

    // The second child's fade, Cubic(0, 0, 0.58, 1); the first's is linear.
    function secondFade(p) { return PopupMotion.cubic(0, 0, 0.58, 1, p) }

    onShowSecondChanged: {
        run.stop()
        status = showSecond ? "forward" : "reverse"
        run.to = showSecond ? 1 : 0
        run.duration = fade.duration * Math.abs(run.to - progress)
        run.start()
    }
    NumberAnimation {
        id: run
        target: fade
        property: "progress"
        easing.type: Easing.Linear
        onFinished: fade.status = fade.showSecond ? "completed" : "dismissed"
    }

    function adopt(child) {
        if (!child)
            return
        child.parent = fade
        child.width = Qt.binding(() => fade.width)
        child.x = Qt.binding(() => child === fade.first ? -fade.progress * child.width
                                                        : (1 - fade.progress) * child.width)
        child.opacity = Qt.binding(() => child === fade.first ? 1 - fade.progress : fade.secondFade(fade.progress))
        child.z = Qt.binding(() => (child === fade.second) === fade.secondOnTop ? 1 : 0)
        child.enabled = Qt.binding(() => (child === fade.second) === fade.secondOnTop)
        // The child underneath is drawn, and its animations tick, only while
        // the change runs.
        child.visible = Qt.binding(() => (child === fade.second) === fade.secondOnTop || run.running)
        child.Accessible.ignored = Qt.binding(() => (child === fade.second) !== fade.secondOnTop)
    }
    onFirstChanged: adopt(first)
    onSecondChanged: adopt(second)

    readonly property real firstWidth: first ? first.implicitWidth : 0
    readonly property real secondWidth: second ? second.implicitWidth : 0
    readonly property real firstHeight: first ? first.implicitHeight : 0
    readonly property real secondHeight: second ? second.implicitHeight : 0
    // The size follows the change linearly, from the top centre.
    implicitWidth: firstWidth + (secondWidth - firstWidth) * progress
    implicitHeight: firstHeight + (secondHeight - firstHeight) * progress
    clip: true
}
