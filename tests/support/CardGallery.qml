import QtQuick
import QtQuick.Controls
import Brindlewave

// Every card of the dashboard's catalogue, laid out in one flow over the
// given dashboard model (in tests: over fake providers). No page lays the
// catalogue out; this gallery exists for the QML tests and the pictures.
Flickable {
    id: gallery
    objectName: "cardGallery"

    property DashboardViewModel dashboard: null

    contentWidth: width
    contentHeight: flow.implicitHeight + 28
    clip: true

    Flow {
        id: flow
        x: 14; y: 14
        width: gallery.width - 28
        spacing: 14
        NetworkSpeedCard { dashboard: gallery.dashboard }
        OutboundModeSwitchCard { dashboard: gallery.dashboard }
        OutboundModeCard { dashboard: gallery.dashboard }
        TrafficUsageCard { dashboard: gallery.dashboard }
        NetworkDetectionCard { dashboard: gallery.dashboard }
        TunButtonCard { dashboard: gallery.dashboard }
        VpnButtonCard { dashboard: gallery.dashboard }
        SystemProxyButtonCard { dashboard: gallery.dashboard }
        IntranetIpCard { dashboard: gallery.dashboard }
        MemoryInfoCard { dashboard: gallery.dashboard }
    }
}
