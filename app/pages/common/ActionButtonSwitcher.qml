import QtQuick

// Switches a floating button over 300 ms: the incoming one grows from
// nothing, fades from 0.6 and turns from 0.8 to a full turn, along an
// overshooting curve; the outgoing one leaves along an anticipating curve.
// `button` may be null: then nothing shows.
Item {
    id: switcher
    objectName: "actionButtonSwitcher"

    property Item button: null
    property real progress: 1

    implicitWidth: button ? button.implicitWidth : 0
    implicitHeight: button ? button.implicitHeight : 0

    property Item previous: null
    property real leaving: 0
    function hideOutgoing() {
        for (let i = 0; i < outgoing.children.length; ++i)
            outgoing.children[i].visible = false
    }
    onButtonChanged: {
        if (previous && previous !== button) {
            previous.parent = outgoing
            previous.anchors.centerIn = outgoing
            leave.restart()
        }
        if (button) {
            button.parent = holder
            button.visible = true
            button.anchors.centerIn = holder
        }
        previous = button
        enter.restart()
    }

    NumberAnimation {
        id: enter
        target: switcher
        property: "progress"
        from: 0; to: 1
        duration: 300
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.175, 0.885, 0.32, 1.275, 1, 1]
    }

    // The button going away shrinks and fades along an anticipating curve,
    // then hides.
    SequentialAnimation {
        id: leave
        NumberAnimation {
            target: switcher
            property: "leaving"
            from: 1; to: 0
            duration: 300
            easing.type: Easing.BezierSpline
            easing.bezierCurve: [0.6, -0.28, 0.735, 0.045, 1, 1]
        }
        ScriptAction { script: switcher.hideOutgoing() }
    }
    Item {
        id: outgoing
        anchors.fill: parent
        scale: Math.max(0, switcher.leaving)
        opacity: Math.max(0, Math.min(1, switcher.leaving))
    }
    Item {
        id: holder
        objectName: "actionButtonHolder"
        anchors.fill: parent
        scale: Math.max(0, switcher.progress)
        opacity: 0.6 + 0.4 * Math.min(1, switcher.progress)
        rotation: (0.8 + 0.2 * switcher.progress) * 360
    }
}
