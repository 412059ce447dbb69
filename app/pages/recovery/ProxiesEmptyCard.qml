import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// Shown by the proxies page when start-up pushed no configuration.
ColumnLayout {
    id: card
    objectName: "proxiesEmptyCard"

    // A ProxiesEmptyCardState.
    property QtObject cardState

    spacing: 10

    Label {
        Layout.alignment: Qt.AlignHCenter
        text: "☁"
        font.pixelSize: 28
        color: AppColors.onSurfaceVariant
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        text: "本次启动没能加载线路配置"
        font.bold: true
    }
    Label {
        Layout.alignment: Qt.AlignHCenter
        text: "重新加载一次通常即可恢复;若仍不行,请退出登录后重新登录。"
        color: AppColors.onSurfaceVariant
    }
    Button {
        objectName: "proxiesEmptyReloadButton"
        Layout.alignment: Qt.AlignHCenter
        text: card.cardState.buttonText
        enabled: !card.cardState.busy
        onClicked: card.cardState.reload()
    }
}
