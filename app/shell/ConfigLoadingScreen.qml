import QtQuick

// While a sign-in attempt loads the account's configuration.
GateWaitingColumn {
    objectName: "configLoadingScreen"
    title: "Brindlewave"
    line: "正在准备您的安全连接…"
    busy: true
}
