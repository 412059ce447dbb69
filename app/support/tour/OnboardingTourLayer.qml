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
    readonly property rect hole: Qt.rect(tour.targetRect.x - tour.focusPadding, tour.targetRect.y - tour.focusPadding,
                                         tour.targetRect.width + 2 * tour.focusPadding,
                                         tour.targetRect.height + 2 * tour.focusPadding)
    readonly property real holeRadius: tour.circle ? Math.max(hole.width, hole.height) / 2 : tour.radius

    anchors.fill: parent
    visible: tour.active
    z: 1000

    Component.onCompleted: tour.attachLayer()
    Component.onDestruction: tour.detachLayer()

    Canvas {
        id: dim
        objectName: "onboardingDim"
        anchors.fill: parent
        opacity: layer.visible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: layer.tour.focusMs } }
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.globalCompositeOperation = "source-over"
            ctx.fillStyle = Qt.rgba(0, 0, 0, layer.tour.shadowOpacity)
            ctx.fillRect(0, 0, width, height)
            ctx.globalCompositeOperation = "destination-out"
            ctx.fillStyle = "black"
            const h = layer.hole
            ctx.beginPath()
            if (layer.tour.circle) {
                ctx.ellipse(h.x, h.y, h.width, h.height)
            } else {
                ctx.roundedRect(h.x, h.y, h.width, h.height, layer.holeRadius, layer.holeRadius)
            }
            ctx.fill()
        }
        Connections {
            target: layer.tour
            function onChanged() { dim.requestPaint() }
        }
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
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

    TourStepCard {
        id: card
        readonly property real pad: layer.tour.contentPadding
        x: Math.max(pad, Math.min(layer.hole.x, layer.width - width - pad))
        y: layer.tour.contentAbove ? layer.hole.y - implicitHeight - pad : layer.hole.y + layer.hole.height + pad
        width: Math.min(320, layer.width - 2 * pad)
        title: layer.tour.title
        text: layer.tour.text
        counter: layer.tour.counter
        isLast: layer.tour.isLast
        onNext: layer.tour.next()
    }

    Button {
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
