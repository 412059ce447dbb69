import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// Waits for an order paid on an outside payment page. `model` is a
// PaymentWaitingModel made by the opener; the page starts it when shown and
// tells it when it goes, so nothing of the page acts once it is gone. The
// plan name comes from the service and is drawn as plain text.
TitledPage {
    id: page

    property var model: null
    readonly property bool ready: model !== null
    readonly property bool opening: ready && model.opening
    readonly property bool done: ready && model.done

    objectName: "paymentWaitingPage"
    title: "支付"

    function close() {
        const view = page.StackView.view
        if (view && view.currentItem === page)
            view.pop()
    }
    function leave() {
        if (ready)
            model.leave()
        close()
    }

    Component.onCompleted: if (ready) model.start()
    Component.onDestruction: if (ready) model.leave()
    StackView.onRemoved: if (ready) model.leave()

    Connections {
        target: page.model
        function onCloseRequested() { page.close() }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 12

        BusyIndicator {
            objectName: "paymentOpeningIndicator"
            visible: page.opening
            running: visible
            Layout.alignment: Qt.AlignHCenter
        }
        Text {
            objectName: "paymentIcon"
            visible: !page.opening
            text: "payment"
            font.family: "Material Icons"
            font.pixelSize: 64
            color: AppColors.primary
            Layout.alignment: Qt.AlignHCenter
        }
        Label {
            objectName: "paymentPlanName"
            text: page.ready ? page.model.planName : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 18 * Style.textScale
            font.weight: Font.Medium
            color: AppColors.onSurface
            Layout.fillWidth: true
        }
        Label {
            objectName: "paymentAmount"
            text: page.ready ? page.model.amountText : ""
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 32 * Style.textScale
            font.weight: Font.Bold
            color: AppColors.onSurface
            Layout.fillWidth: true
        }
        Label {
            objectName: "paymentStatusText"
            text: page.ready ? page.model.statusText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 14 * Style.textScale
            color: AppColors.onSurfaceVariant
            Layout.fillWidth: true
        }
        Button {
            objectName: "paymentConfirmPaid"
            visible: !page.done
            highlighted: true
            text: "我已支付"
            icon.name: "refresh"
            Layout.alignment: Qt.AlignHCenter
            onClicked: page.model.confirmPaid()
        }
        Button {
            objectName: "paymentCancel"
            visible: !page.done
            flat: true
            text: "取消"
            Layout.alignment: Qt.AlignHCenter
            onClicked: page.leave()
        }
        Button {
            objectName: "paymentReopen"
            visible: !page.opening && !page.done
            flat: true
            text: "重新打开支付页面"
            Layout.alignment: Qt.AlignHCenter
            onClicked: page.model.reopen()
        }
        Button {
            objectName: "paymentCopyLink"
            visible: !page.opening && !page.done
            flat: true
            text: "复制支付链接"
            icon.name: "content_copy"
            Layout.alignment: Qt.AlignHCenter
            onClicked: page.model.copyLink()
        }
    }

    // The short notice after a copy.
    Rectangle {
        objectName: "paymentNotice"
        visible: page.ready && page.model.noticeText !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: noticeLabel.implicitWidth + 32
        height: noticeLabel.implicitHeight + 20
        radius: 8
        color: AppColors.inverseSurface
        Label {
            id: noticeLabel
            objectName: "paymentNoticeText"
            anchors.centerIn: parent
            text: page.ready ? page.model.noticeText : ""
            textFormat: Text.PlainText
            color: AppColors.onInverseSurface
        }
    }
}
