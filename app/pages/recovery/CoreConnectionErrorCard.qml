import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// Shown by the proxies page while the core cannot be reached.
ColumnLayout {
    id: card
    objectName: "coreConnectionErrorCard"

    // A CoreConnectionErrorCardState.
    property QtObject cardState

    spacing: 10

    Label {
        Layout.alignment: Qt.AlignHCenter
        text: "⚠"
        font.pixelSize: 28
        color: AppColors.error
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        text: "核心连接异常"
        font.bold: true
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        text: "线路服务暂时未响应,请尝试重启核心"
        color: AppColors.onSurfaceVariant
    }
    Button {
        objectName: "coreConnectionErrorRetryButton"
        Layout.alignment: Qt.AlignHCenter
        text: card.cardState.buttonText
        enabled: !card.cardState.busy
        onClicked: card.cardState.retryEmptyProxies()
    }
}
