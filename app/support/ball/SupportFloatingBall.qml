import QtQuick
import QtQuick.Controls
import Brindlewave

// The floating support ball over the whole window: the round button with
// its unread badge, and the bubble of a reply that came while the chat was
// hidden. Dragging moves it and nothing beneath it; on release, or when the
// drag is taken away, it snaps to the nearer side. It rests clear of the
// window's controls and texts, whatever the page under it shows: it reads
// them again a moment after something it looked at moves, comes or goes (a
// page switch, a sheet, a scroll, what a page loads) and moves to the nearest
// clear place when its own is taken; a window that stands still is not read.
// Only the ball and the bubble take clicks; the rest of the window stays
// usable.
Item {
    id: root
    objectName: "supportFloatingBall"

    // A SupportBallModel.
    property QtObject model

    anchors.fill: parent

    Binding { target: root.model; property: "windowWidth"; value: root.width; when: root.model !== null }
    Binding { target: root.model; property: "windowHeight"; value: root.height; when: root.model !== null }
    Component.onCompleted: {
        if (model)
            model.built(ball)
        clearance.scan()
    }

    SupportBallClearance {
        id: clearance
        model: root.model
        ball: root
    }
    function endDrag() {
        if (!root.model || !root.model.dragging)
            return
        clearance.scan()
        root.model.dragEnded()
    }

    Rectangle {
        id: ball
        objectName: "supportBallButton"
        x: root.model ? root.model.ballLeft : 0
        y: root.model ? root.model.ballTop : 0
        width: 52
        height: 52
        radius: 26
        color: AppColors.primaryContainer
        scale: root.model && root.model.dragging ? 1.08 : 1
        Behavior on scale { NumberAnimation { duration: 120 } }

        // A raised look, higher while dragged.
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: root.model && root.model.dragging ? 6 : 3
            anchors.bottomMargin: root.model && root.model.dragging ? -6 : -3
            radius: parent.radius
            color: Qt.rgba(0, 0, 0, 0.18)
        }

        Label {
            anchors.centerIn: parent
            text: "support_agent"
            font.family: "Material Icons"
            font.pixelSize: 26
            color: AppColors.onPrimaryContainer
        }

        Rectangle {
            objectName: "supportBallBadge"
            visible: badgeLabel.text !== ""
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.rightMargin: -4
            anchors.topMargin: -4
            height: 18
            width: Math.max(18, badgeLabel.implicitWidth + 8)
            radius: 9
            color: AppColors.error
            Label {
                id: badgeLabel
                objectName: "supportBallBadgeText"
                anchors.centerIn: parent
                text: root.model ? root.model.badgeText : ""
                color: AppColors.onError
                font.pixelSize: 11
                font.bold: true
            }
        }

        // The drag is the ball's alone: a swipe area or a list beneath never
        // takes it over.
        MouseArea {
            objectName: "supportBallArea"
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            preventStealing: true
            property point last
            property bool moved: false
            onPressed: function(mouse) {
                last = mapToItem(root, mouse.x, mouse.y)
                moved = false
            }
            onPositionChanged: function(mouse) {
                const p = mapToItem(root, mouse.x, mouse.y)
                const dx = p.x - last.x
                const dy = p.y - last.y
                if (!moved && Math.abs(dx) < 4 && Math.abs(dy) < 4)
                    return
                if (!moved) {
                    moved = true
                    root.model.dragStarted()
                }
                last = p
                root.model.dragMoved(dx, dy)
            }
            onReleased: root.endDrag()
            onCanceled: root.endDrag()
            onClicked: if (!moved) root.model.tap()
        }
    }

    Rectangle {
        id: bubble
        objectName: "supportBallBubble"
        visible: root.model !== null && root.model.replyNotice !== ""
        width: Math.min(240, bubbleText.implicitWidth + 24)
        height: bubbleText.implicitHeight + 16
        x: root.model ? (root.model.bubbleOnRight ? root.model.bubbleLeft : root.model.bubbleRightEnd - width) : 0
        y: ball.y
        radius: 12
        color: AppColors.inverseSurface
        Label {
            id: bubbleText
            objectName: "supportBallBubbleText"
            x: 12
            y: 8
            width: Math.min(implicitWidth, 240 - 24)
            text: root.model ? root.model.replyNotice : ""
            color: AppColors.onInverseSurface
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
        }
        TapHandler { onTapped: root.model.tap() }
    }
}
