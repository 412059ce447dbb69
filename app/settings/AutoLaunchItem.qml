import QtQuick
import QtQuick.Controls
import Brindlewave

// Launch at login, with a button after the title that explains the prompt
// some security programs show. The button opens the notice at every press
// and leaves the switch alone.
AppSettingSwitchItem {
    id: item

    property var noticeDialog: null

    function openNotice() {
        const shown = notice.createObject(Overlay.overlay)
        shown.closed.connect(function() {
            if (item.noticeDialog === shown)
                item.noticeDialog = null
            Qt.callLater(function() { if (shown && typeof shown.destroy === "function") shown.destroy() })
        })
        item.noticeDialog = shown
        shown.open()
    }

    field: "autoLaunch"
    objectName: "autoLaunchItem"
    glyph: "rocket_launch"
    titleText: (L10n.revision, L10n.tr("autoLaunch"))
    subtitleText: "开机自动启动并登录Brindlewave"

    AppIconButton {
        objectName: "autoLaunchNoticeButton"
        z: 2
        x: item.leftPadding + (item.glyph.length > 0 ? 24 + 16 : 0) + titleMetrics.width + 4
        y: item.topPadding + (titleMetrics.height - height) / 2
        width: 28
        height: 28
        glyph: "info"
        ToolTip.visible: hovered
        ToolTip.text: "关于安全软件提示"
        // Opened after the click has been handled, so its release cannot close it.
        onClicked: Qt.callLater(item.openNotice)
    }
    TextMetrics {
        id: titleMetrics
        text: item.titleText
        font.pixelSize: Math.round(16 * Style.textScale)
    }
    Component { id: notice; SecuritySoftwareNoticeDialog {} }
}
