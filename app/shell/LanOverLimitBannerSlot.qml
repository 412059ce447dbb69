import QtQuick
import Brindlewave

// The dashboard's place for the LAN over-limit banner: the banner and 8 of
// space under it while some LAN device is blocked, nothing (0 by 0) else.
// The banner's owner gives its component; it gets the blocked addresses.
Item {
    id: slot
    objectName: "lanOverLimitBannerSlot"

    property Component banner: null
    // Until the banner's owner gives one, the slot stays empty.
    readonly property bool shown: quota.overLimit && banner !== null

    implicitWidth: shown ? (bannerLoader.item ? bannerLoader.item.implicitWidth : 0) : 0
    implicitHeight: shown ? bannerLoader.height + 8 : 0
    height: implicitHeight
    visible: shown

    LanOverLimitSlotModel {
        id: quota
    }

    Loader {
        id: bannerLoader
        objectName: "lanOverLimitBannerLoader"
        width: slot.width
        height: item ? item.implicitHeight : 0
        active: slot.shown
        sourceComponent: slot.banner
        onLoaded: {
            if (item.hasOwnProperty("blockedDevices"))
                item.blockedDevices = Qt.binding(() => quota.blockedDevices)
        }
    }
}
