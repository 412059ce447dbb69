import QtQuick
import QtQuick.Controls
import Brindlewave

// "管理内网": the company or home network that always bypasses the proxy.
// The body follows the service's settings; every question the editor asks
// opens here and is answered back by id.
TitledPageScaffold {
    id: page

    property IntranetPageModel model: IntranetPageModel {}

    objectName: "intranetPage"
    title: "管理内网"
    scrollBody: body

    Component.onCompleted: model.open()

    actions: [
        Button {
            objectName: "intranetClearAll"
            flat: true
            text: "清空全部"
            onClicked: page.model.clearAll()
        }
    ]

    function openDialog(component, props, done) {
        const dialog = component.createObject(page.Overlay.overlay ? page.Overlay.overlay : page, props)
        dialog.answered.connect(result => {
            done(result)
            Qt.callLater(() => dialog.destroy())
        })
        dialog.open()
        return dialog
    }

    Component { id: entryDialog; IntranetEntryDialog {} }
    Component { id: confirmDialog; RuleConfirmDialog {} }

    Connections {
        target: page.model
        function onEntryRequested(id, title, hint, explanation) {
            page.openDialog(entryDialog, {
                title: title,
                hintText: hint,
                explanationText: explanation,
                validator: text => {
                    const error = page.model.validateEntry(id, text)
                    return error.length > 0 ? error : null
                }
            }, result => page.model.answerEntry(id, result))
        }
        function onConfirmRequested(id, title, text, confirmText) {
            page.openDialog(confirmDialog, { title: title, text: text, confirmText: confirmText },
                            result => page.model.answerConfirm(id, result === true))
        }
        function onRiskRequested(id, warning) {
            page.openDialog(confirmDialog, {
                objectName: "intranetRiskDialog",
                title: "这个域名加到内网风险较大",
                text: warning,
                note: "加到内网后这个域名会同时被加入 fake-ip-filter、nameserver-policy 和直连规则，影响面比普通规则更大。",
                cancelText: "我再想想",
                confirmText: "我确认添加",
                danger: true,
                warningIcon: true,
                warningColor: AppColors.error
            }, result => page.model.answerConfirm(id, result === true))
        }
        function onMessageRequested(text) {
            Sheets.showAppSnackBar(text, page)
        }
    }

    Flickable {
        id: body
        objectName: "intranetBody"
        anchors.fill: parent
        contentWidth: width
        contentHeight: blocks.implicitHeight + 12 + 32
        clip: true

        Column {
            id: blocks
            x: 16
            y: 12
            width: body.width - 32
            spacing: 12

            IntranetHeaderCard {
                width: parent.width
                hasEntries: page.model.hasEntries
            }
            IntranetSectionCard {
                objectName: "intranetSuffixSection"
                width: parent.width
                icon: "\u{1F310}"
                title: "内网域名后缀"
                subtitle: "所有匹配后缀的域名都走直连"
                emptyText: "暂未添加。点击右上角加号添加。\n示例：corp.example.com、intranet.example.net、office.example.org"
                count: page.model.suffixes.length
                onAdd: page.model.addSuffix()

                Repeater {
                    model: page.model.suffixes
                    IntranetEntryRow {
                        required property string modelData
                        objectName: "intranetSuffix_" + modelData
                        width: parent ? parent.width : 0
                        value: modelData
                        caption: "+." + modelData + " 及其子域名"
                        onDeleteRequested: page.model.deleteSuffix(modelData)
                    }
                }
            }
            IntranetSectionCard {
                objectName: "intranetCidrSection"
                width: parent.width
                icon: "\u{1F517}"
                title: "内网网段"
                subtitle: "所有匹配 IP 的连接都走直连"
                emptyText: "暂未添加。点击右上角加号添加。\n示例：10.0.0.0/8、172.30.0.0/16、100.64.0.0/10（CGNAT）\n常用网段已自动覆盖（192.168.x.x、10.x.x.x、172.16-31.x.x），无需重复添加。"
                count: page.model.cidrs.length
                onAdd: page.model.addCidr()

                Repeater {
                    model: page.model.cidrs
                    IntranetEntryRow {
                        required property string modelData
                        objectName: "intranetCidr_" + modelData
                        width: parent ? parent.width : 0
                        value: modelData
                        caption: modelData.indexOf(":") >= 0 ? "IPv6 CIDR" : "IPv4 CIDR"
                        onDeleteRequested: page.model.deleteCidr(modelData)
                    }
                }
            }
            IntranetDnsSwitchCard {
                width: parent.width
                useSystemDns: page.model.useSystemDns
                onToggled: value => page.model.setUseSystemDns(value)
            }
        }
    }
}
