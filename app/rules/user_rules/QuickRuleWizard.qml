import QtQuick
import QtQuick.Controls
import Brindlewave

// The first step of the block shortcut: what the user wants to block. It
// answers the tapped card's action ("blockApp", "blockWebsite" or
// "bulkBlocklist"), or undefined after "取消" or a tap outside.
CommonDialogFrame {
    id: wizard

    objectName: "quickRuleWizard"
    title: "添加禁止联网规则"
    maxBoxWidth: 400

    Column {
        width: parent ? parent.width : 400
        spacing: 8

        Label {
            width: parent.width
            bottomPadding: 4
            text: "你想做什么？"
            color: AppColors.onSurfaceVariant
        }
        Repeater {
            model: [
                { action: "blockApp", icon: "🚫", title: "阻止某个软件联网",
                  subtitle: "减少某个软件产生的所有网络连接（如后台遥测、自动更新）" },
                { action: "blockWebsite", icon: "🌐", title: "阻止某个网站 / 域名",
                  subtitle: "例如阻止访问 ads.example.com；填域名后会自动拦子域名" },
                { action: "bulkBlocklist", icon: "📋", title: "批量拦广告 / 追踪域名",
                  subtitle: "粘贴一份域名列表，每行一条" }
            ]
            delegate: Rectangle {
                id: card
                required property var modelData
                required property int index
                objectName: "quickRuleOption_" + modelData.action
                width: parent.width
                height: cardRow.implicitHeight + 24
                radius: 12
                color: tap.pressed ? Qt.rgba(AppColors.primary.r, AppColors.primary.g, AppColors.primary.b, 0.08)
                                   : "transparent"
                border.width: 1
                border.color: Qt.rgba(AppColors.outline.r, AppColors.outline.g, AppColors.outline.b, 0.5)

                Row {
                    id: cardRow
                    x: 12
                    y: 12
                    width: card.width - 24
                    spacing: 12
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.modelData.icon
                        font.pixelSize: 22
                        color: AppColors.primary
                    }
                    Column {
                        width: cardRow.width - 70
                        spacing: 2
                        Label {
                            width: parent.width
                            text: card.modelData.title
                            font.weight: Font.DemiBold
                            wrapMode: Text.Wrap
                        }
                        Label {
                            width: parent.width
                            text: card.modelData.subtitle
                            font.pixelSize: 12
                            wrapMode: Text.Wrap
                            color: AppColors.onSurfaceVariant
                        }
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "›"
                        font.pixelSize: 20
                        color: AppColors.onSurfaceVariant
                    }
                }
                MouseArea {
                    id: tap
                    anchors.fill: parent
                    onClicked: wizard.finish(card.modelData.action)
                }
            }
        }
    }

    actions: [
        Button {
            objectName: "quickRuleCancel"
            flat: true
            text: "取消"
            onClicked: wizard.finish(undefined)
        }
    ]
}
