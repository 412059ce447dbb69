import QtQuick
import Brindlewave

// The chat host's ball entry: the floating ball over the host it is given.
SupportFloatingBall {
    id: entry

    // A CrispRealtimeWebviewHost.
    property QtObject host

    SupportBallLink {
        id: link
        host: entry.host
    }
    model: link.model
}
