import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// Under the connect button after a stop whose clear needed administrator
// rights. `notice` is an ElevatedClearNotice; without one, or while it is
// not shown, it takes no room.
Item {
    id: root
    objectName: "elevatedClearNotice"

    property var notice: null
    readonly property bool shown: notice !== null && notice.shown

    visible: shown
    implicitHeight: shown ? content.implicitHeight + 28 : 0

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        radius: 12
        color: Qt.rgba(0.96, 0.62, 0.1, 0.14)
        border.width: 1
        border.color: Qt.rgba(0.96, 0.62, 0.1, 0.5)
    }

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 30
        anchors.topMargin: 14
        spacing: 8

        Label {
            objectName: "elevatedClearNoticeText"
            Layout.fillWidth: true
            text: "已断开连接。这台电脑修改系统网络设置需要管理员授权 —— 标准（非管理员）账户、或受公司/组织管理的电脑都会这样。开、关代理各请求一次授权，输入密码完成即可恢复上网。"
            wrapMode: Text.Wrap
            font.pixelSize: 13 * Style.textScale
            color: AppColors.onSurface
        }
        BusyIndicator {
            objectName: "elevatedClearNoticeBusy"
            visible: root.notice !== null && root.notice.busy
            running: visible
            Layout.preferredWidth: 28
            Layout.preferredHeight: 28
        }
        FilledActionButton {
            objectName: "elevatedClearNoticeButton"
            visible: root.notice !== null && !root.notice.busy
            text: "系统授权后关闭系统代理"
            onClicked: root.notice.clear()
        }
    }
}
