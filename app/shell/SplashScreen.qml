import QtQuick

// The start gate's first screen, while the session check runs.
GateWaitingColumn {
    objectName: "splashScreen"
    title: "Brindlewave"
    line: "正在为您准备…"
    busy: true
}
