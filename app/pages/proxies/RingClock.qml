pragma Singleton
import QtQuick

// The one clock every turning ring follows. An animation asks for a frame at
// the display's full rate for as long as it runs, and a batch of delay tests
// runs for many seconds with a ring on every card being tested: under
// software rendering that kept cores busy redrawing the window. One timer
// steps all rings together at 25 frames a second, so they share their frames
// and only their own small squares are drawn again.
QtObject {
    // Rings that turn now; the clock stops when none does.
    property int users: 0
    property real angle: 0
    property Timer step: Timer {
        interval: 40
        repeat: true
        running: users > 0
        onTriggered: angle = (angle + 14.4) % 360
    }
}
