import QtQuick

// Takes no room until the screens that show it are built.
Item {
    objectName: "proxyModeCard"
    implicitWidth: 0
    implicitHeight: 0
    visible: false
}
