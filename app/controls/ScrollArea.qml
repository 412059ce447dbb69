import QtQuick
import QtQuick.Controls

// A scrolling area that every pointer can drag: touch, stylus, trackpad and
// the mouse too (wheel and trackpad scrolling work as usual). Put the content
// inside and set contentHeight (and contentWidth when it scrolls sideways).
Flickable {
    id: area

    clip: true
    boundsBehavior: Flickable.StopAtBounds
    pressDelay: 0
    interactive: contentHeight > height || contentWidth > width
    flickableDirection: contentWidth > width ? Flickable.AutoFlickDirection : Flickable.VerticalFlick

    ScrollBar.vertical: ScrollBar {
        policy: area.contentHeight > area.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
    }
}
