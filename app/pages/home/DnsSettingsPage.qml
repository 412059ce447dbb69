import QtQuick
import QtQuick.Controls
import Brindlewave

// The DNS page: the reset action in the bar over the DNS settings rows. The
// reset asks first and then restores the DNS section alone.
TitledPage {
    id: page

    property var home: null
    property var result
    // Whether the last reset was made; for the page's observers.
    property var lastReset: undefined

    function reset() {
        ToolPages.resetDns(page.home, made => { page.lastReset = made })
    }

    objectName: "dnsSettingsPage"
    title: "DNS"
    actions: [
        AppIconButton {
            objectName: "dnsResetButton"
            glyph: "replay"
            ToolTip.visible: hovered
            ToolTip.text: (L10n.revision, L10n.tr("reset"))
            onClicked: page.reset()
        }
    ]

    DnsSettingsView {
        anchors.fill: parent
        home: page.home
        Component.onCompleted: model = ToolPages.dns(page.home, page)
    }
}
