import QtQuick
import QtQuick.Controls
import Brindlewave

// The tour's coach marks over the whole window: the dim with a cut-out
// around the current control and a pulse on its edge, the step card above
// or below it, and "跳过引导" at the top right on every step. A click on
// the control or on the backdrop moves on like the card's button.
Item {
    id: layer
    objectName: "onboardingTourLayer"

    readonly property QtObject tour: OnboardingTourOverlay
    // The control with the step's padding; a round step cuts a circle
    // around the control's centre.
    readonly property rect hole: tour.hole
    readonly property real holeRadius: tour.circle ? hole.width / 2 : tour.radius
    // The card stays below the skip control.
    readonly property real topClear: skipButton.y + skipButton.height + 8

    anchors.fill: parent
    visible: tour.active
    z: 1000

    // Each step scrolls its control into view with room for its card, again
    // when the card or the window changes size.
    function reveal() {
        if (tour.active)
            tour.reveal(card.implicitHeight, topClear)
    }
    Connections {
        target: layer.tour
        function onChanged() { Qt.callLater(layer.reveal) }
    }
    onWidthChanged: Qt.callLater(reveal)
    onHeightChanged: Qt.callLater(reveal)

    // The page under the tour can still move (a notice card appearing above
    // the control), so the cut-out follows its control while it shows.
    Timer {
        interval: 200
        repeat: true
        running: layer.visible
        onTriggered: layer.reveal()
    }

    Component.onCompleted: tour.attachLayer()
    Component.onDestruction: tour.detachLayer()

    // The dim is the border of a rectangle around the hole, wide enough to
    // reach past every edge of the window: its inner edge is the cut-out,
    // rounded (or round) like the control.
    Rectangle {
        id: dim
        objectName: "onboardingDim"
        readonly property real reach: Math.max(layer.width, layer.height) + 100
        x: layer.hole.x - reach
        y: layer.hole.y - reach
        width: layer.hole.width + 2 * reach
        height: layer.hole.height + 2 * reach
        radius: layer.holeRadius + reach
        color: "transparent"
        border.width: reach
        border.color: Qt.rgba(0, 0, 0, layer.tour.shadowOpacity)
    }

    Rectangle {
        id: pulseRing
        objectName: "onboardingPulse"
        x: layer.hole.x
        y: layer.hole.y
        width: layer.hole.width
        height: layer.hole.height
        radius: layer.tour.circle ? width / 2 : layer.holeRadius
        color: "transparent"
        border.color: "white"
        border.width: 2
        visible: layer.tour.pulse && layer.visible
        SequentialAnimation on opacity {
            running: pulseRing.visible
            loops: Animation.Infinite
            NumberAnimation { from: 0.9; to: 0.2; duration: layer.tour.pulseMs / 2; easing.type: Easing.InOutQuad }
            NumberAnimation { from: 0.2; to: 0.9; duration: layer.tour.pulseMs / 2; easing.type: Easing.InOutQuad }
        }
    }

    // Backdrop and control alike.
    MouseArea {
        objectName: "onboardingBackdrop"
        anchors.fill: parent
        onClicked: layer.tour.next()
    }

    // Beside the control on its side, but never past an edge of the window:
    // where the page cannot scroll far enough, the card covers the control
    // rather than its button leaving the window.
    TourStepCard {
        id: card
        readonly property real pad: layer.tour.contentPadding
        readonly property real wantedY: layer.tour.contentAbove ? layer.hole.y - implicitHeight - pad
                                                                : layer.hole.y + layer.hole.height + pad
        x: Math.max(pad, Math.min(layer.hole.x, layer.width - width - pad))
        y: Math.max(layer.topClear, Math.min(wantedY, layer.height - implicitHeight - pad))
        width: Math.min(320, layer.width - 2 * pad)
        onImplicitHeightChanged: Qt.callLater(layer.reveal)
        title: layer.tour.title
        text: layer.tour.text
        counter: layer.tour.counter
        isLast: layer.tour.isLast
        onNext: layer.tour.next()
    }

    Button {
        id: skipButton
        objectName: "onboardingSkipButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 16
        anchors.rightMargin: 16
        flat: true
        contentItem: Label {
            text: layer.tour.skipText
            color: "white"
            font.pixelSize: 14
        }
        onClicked: layer.tour.skip()
    }
}
