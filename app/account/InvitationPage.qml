import QtQuick
import Brindlewave
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The user's invitation code, the registration links that carry it and the
// rebate ratio; built from the session when shown.
TitledPage {
    id: page
    objectName: "invitationPage"
    title: "邀请返利"

    property QtObject model: ownModel
    InvitationPageModel { id: ownModel }

    component CardFrame: Rectangle {
        default property alias content: inner.data
        Layout.fillWidth: true
        Layout.preferredHeight: inner.implicitHeight + 32
        radius: 12
        color: AppColors.surfaceVariant
        ColumnLayout {
            id: inner
            anchors.fill: parent
            anchors.margins: 16
            spacing: 8
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: Math.min(scroll.availableWidth - 32, 640)
            x: (scroll.availableWidth - width) / 2
            spacing: 12

            Item { Layout.preferredHeight: 4 }

            CardFrame {
                objectName: "inviteEmptyCard"
                visible: page.model.body === "none"
                Label { Layout.alignment: Qt.AlignHCenter; text: "\u2709"; font.pixelSize: 40; color: AppColors.onSurfaceVariant }
                Label { Layout.alignment: Qt.AlignHCenter; text: "暂无邀请信息"; font.pixelSize: 16 }
                Label { Layout.alignment: Qt.AlignHCenter; text: "请先登录后查看邀请码"; color: AppColors.onSurfaceVariant }
            }
            CardFrame {
                objectName: "inviteZeroCard"
                visible: page.model.body === "zero"
                Label { Layout.alignment: Qt.AlignHCenter; text: "\u2709"; font.pixelSize: 40; color: AppColors.onSurfaceVariant }
                Label { Layout.alignment: Qt.AlignHCenter; text: "当前可邀请次数为 0"; font.pixelSize: 16; font.weight: Font.DemiBold }
                Label {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "如需继续邀请，请联系管理员为您重置邀请次数。"
                    color: AppColors.onSurfaceVariant
                }
            }

            // The code card.
            CardFrame {
                objectName: "inviteCodeCard"
                visible: page.model.body === "invite"
                Label { text: "您的邀请码"; color: AppColors.onSurfaceVariant }
                RowLayout {
                    Layout.fillWidth: true
                    TextEdit {
                        objectName: "inviteCode"
                        Layout.fillWidth: true
                        readOnly: true
                        selectByMouse: true
                        text: page.model.code
                        color: AppColors.primary
                        font.pixelSize: 22
                        font.weight: Font.ExtraBold
                        font.letterSpacing: 0.5
                    }
                    FilledActionButton {
                        objectName: "inviteCopyCode"
                        text: "复制"
                        implicitWidth: 44
                        leftPadding: 0
                        rightPadding: 0
                        contentItem: Text {
                            text: "content_copy"
                            font.family: "Material Icons"
                            font.pixelSize: 20
                            color: AppColors.onPrimary
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        onClicked: page.model.copyCode()
                    }
                }
            }

            // The links card.
            CardFrame {
                objectName: "inviteLinksCard"
                visible: page.model.body === "invite"
                Label { text: "邀请链接"; font.weight: Font.DemiBold }
                Repeater {
                    model: page.model.links
                    delegate: ColumnLayout {
                        required property var modelData
                        required property int index
                        Layout.fillWidth: true
                        spacing: 2
                        Label { objectName: "inviteLinkLabel" + index; text: modelData.label; font.weight: Font.DemiBold }
                        TextEdit {
                            objectName: "inviteLinkUrl" + index
                            Layout.fillWidth: true
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            text: modelData.url
                            color: AppColors.onSurfaceVariant
                        }
                    }
                }
            }

            FilledActionButton {
                id: copyAllButton
                objectName: "inviteCopyAll"
                visible: page.model.body === "invite"
                Layout.fillWidth: true
                text: "一键复制邀请信息"
                contentItem: Item {
                    implicitWidth: copyAllRow.implicitWidth
                    implicitHeight: copyAllRow.implicitHeight
                    Row {
                        id: copyAllRow
                        anchors.centerIn: parent
                        spacing: 8
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "content_copy"
                            font.family: "Material Icons"
                            font.pixelSize: 18
                            color: AppColors.onPrimary
                        }
                        Label {
                            anchors.verticalCenter: parent.verticalCenter
                            text: copyAllButton.text
                            color: AppColors.onPrimary
                            font.weight: Font.DemiBold
                        }
                    }
                }
                onClicked: page.model.copyInvitation()
            }

            Item { Layout.preferredHeight: 8 }

            // The rebate card, always.
            CardFrame {
                objectName: "inviteRebateCard"
                Label { text: "邀请说明"; font.weight: Font.DemiBold }
                RowLayout {
                    Layout.fillWidth: true
                    Label { text: "邀请返利比例"; Layout.fillWidth: true }
                    Label { objectName: "inviteRate"; text: page.model.rateText; font.weight: Font.Bold }
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    color: AppColors.onSurfaceVariant
                    text: "感谢您使用邀请返利功能，推荐给身边的朋友，当您的朋友购买套餐您可以获取返利到您的账户。返利的金额可以用于购买套餐或续费。"
                }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    color: AppColors.onSurfaceVariant
                    text: "如果您有推广渠道可以联系我们的在线客服进行商业推广咨询。"
                }
            }
            Item { Layout.preferredHeight: 16 }
        }
    }
}
