import QtQuick
import QtQuick.Layouts
import Brindlewave

// The shop's part of the dashboard's banner column: the intent banners. It
// takes no room while neither banner shows.
Item {
    objectName: "shopDashboardComponents"
    implicitWidth: banners.implicitWidth
    implicitHeight: banners.anyShown ? banners.implicitHeight : 0
    visible: banners.anyShown

    PaymentIntentBanners {
        id: banners
        width: parent.width
    }
}
