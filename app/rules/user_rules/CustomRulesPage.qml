import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// "自定义规则": the signed-in user's own direct, proxy and reject rules.
// The body follows the rule service; the actions run in C++ and ask their
// questions through the model, which this page answers by id (the rule
// dialog and the wizard open through the window's dialog host). The rule
// cards are placed by type name, so the page still opens where one of them
// is missing (its slot then holds a plain stand-in).
TitledPageScaffold {
    id: page

    property CustomRulesPageModel model: CustomRulesPageModel {}
    // What the bulk page takes when it is made.
    property string bulkTarget: "direct"
    readonly property var groups: [
        { target: "direct", icon: "\u{1F3E0}", title: "这些走直连",
          subtitle: "公司网站、内网 IP，或飞书/钉钉等走私有 DNS 的桌面应用",
          example: "示例：corp.example.com、10.0.0.0/8、Feishu.exe" },
        { target: "proxy", icon: "\u{1F310}", title: "这些走代理",
          subtitle: "打不开、很慢，或规则库没收录的网站",
          example: "示例：example.org、*.example.org" },
        { target: "reject", icon: "\u{1F6AB}", title: "这些禁止联网",
          subtitle: "阻止某软件联网、减少后台遥测、或拦广告域名",
          example: "示例：某软件进程名（如 someapp.exe）、ads.example.net" }
    ]

    objectName: "customRulesPage"
    title: "自定义规则"
    scrollBody: body

    Component.onCompleted: model.open()
    // Leaving closes the page for messages and runs a pending apply; a dialog
    // still open may yet be answered until the page is gone.
    StackView.onRemoved: model.close()
    Component.onDestruction: {
        const open = openDialogs
        openDialogs = []
        for (const d of open)
            d.close()
    }

    function rulesOf(target) {
        return target === "direct" ? model.directRules : target === "proxy" ? model.proxyRules : model.rejectRules
    }

    // A component of the module by type name, or null when it is not built.
    function typeComponent(name) {
        try {
            return Qt.createQmlObject("import QtQuick\nimport Brindlewave\nComponent { " + name + " {} }", page)
        } catch (e) {
            return null
        }
    }

    property var openDialogs: []
    function openDialog(component, props, done) {
        const dialog = component.createObject(page.Overlay.overlay ? page.Overlay.overlay : page, props)
        if (!dialog) {
            done(undefined)
            return null
        }
        openDialogs = openDialogs.concat([dialog])
        dialog.answered.connect(result => {
            if (!page || !page.model)
                return
            openDialogs = openDialogs.filter(d => d !== dialog)
            done(result)
            Qt.callLater(() => dialog.destroy())
        })
        dialog.open()
        return dialog
    }

    Component { id: confirmDialog; RuleConfirmDialog {} }
    Component { id: reviewDialog; RiskyRulesReviewDialog {} }
    Component { id: previewDialog; RulePreviewDialog {} }
    Component { id: intranetPage; IntranetPage {} }
    Component { id: bulkPage; AddressListEditor { defaultTarget: page.bulkTarget } }

    function openIntranet() {
        const stack = Sheets.navigatorOf(page)
        if (stack)
            stack.push(intranetPage)
    }

    Connections {
        target: page.model
        function onMessageRequested(text) { Sheets.showAppSnackBar(text, page) }
        function onIntranetRequested() { page.openIntranet() }
        function onPreviewRequested(lines) { page.openDialog(previewDialog, { lines: lines }, () => {}) }
        function onRiskRequested(id, warning) {
            page.openDialog(confirmDialog, {
                objectName: "ruleRiskDialog",
                title: "确定要添加这条规则吗？",
                text: warning,
                cancelText: "我再想想",
                confirmText: "我确认添加",
                warningIcon: true
            }, result => page.model.answer(id, result === true))
        }
        function onReviewRequested(id, items) {
            page.openDialog(reviewDialog, { items: items }, result => page.model.answer(id, result))
        }
        function onConfirmRequested(id, title, text, confirmText) {
            page.openDialog(confirmDialog, { title: title, text: text, confirmText: confirmText },
                            result => page.model.answer(id, result === true))
        }
        function onBulkRequested(id, defaultTarget) {
            page.bulkTarget = defaultTarget
            Sheets.showAdaptiveSheet(bulkPage, page, result => page.model.answer(id, result))
        }
    }

    actions: [
        AppIconButton {
            id: menuButton
            objectName: "rulesMenuButton"
            glyph: "more_vert"
            onClicked: menu.open()

            Menu {
                id: menu
                objectName: "rulesMenu"
                y: menuButton.height
                x: menuButton.width - width
                width: 260
                background: Rectangle {
                    implicitWidth: 260
                    radius: 8
                    color: AppColors.surface
                    border.width: 1
                    border.color: AppColors.outlineVariant
                }

                MenuItem {
                    objectName: "menu_advanced"
                    height: 48
                    text: "高级模式"
                    checkable: true
                    checked: page.model.advanced
                    onTriggered: page.model.menuSelected("advanced")
                }
                MenuItem {
                    id: intranetItem
                    objectName: "menu_internal_network"
                    height: 48
                    text: "管理内网"
                    onTriggered: page.model.menuSelected("internal_network")
                    topPadding: 0
                    bottomPadding: 0
                    contentItem: Column {
                        topPadding: 4
                        Label {
                            text: intranetItem.text
                            textFormat: Text.PlainText
                            color: AppColors.onSurface
                        }
                        Label {
                            text: "公司 / 家庭内网域名和网段"
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: AppColors.onSurfaceVariant
                        }
                    }
                }
                MenuItem {
                    objectName: "menu_bulk"
                    height: 48
                    text: "批量添加"
                    onTriggered: page.model.menuSelected("bulk")
                }
                MenuItem {
                    objectName: "menu_preview"
                    height: 48
                    text: "查看生成规则"
                    onTriggered: page.model.menuSelected("preview")
                }
                MenuItem {
                    objectName: "menu_copy"
                    height: 48
                    text: "复制规则给客服"
                    onTriggered: page.model.menuSelected("copy")
                }
                MenuItem {
                    objectName: "menu_clear"
                    height: 48
                    text: "全部清空"
                    onTriggered: page.model.menuSelected("clear")
                }
            }
        }
    ]

    // Stand-ins for the rule cards while the module has none of their kind.
    component StandInCard: Rectangle {
        property string heading
        property string detail
        implicitHeight: standInText.implicitHeight + 32
        radius: 14
        color: AppColors.surfaceVariant
        Column {
            id: standInText
            x: 16; y: 16
            width: parent.width - 32
            spacing: 4
            Label {
                width: parent.width
                text: heading
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.weight: Font.DemiBold
                color: AppColors.onSurface
            }
            Label {
                width: parent.width
                visible: text.length > 0
                text: detail
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppColors.onSurfaceVariant
            }
        }
    }

    // A card of the module by type name, bound to `bind(item)`; the stand-in
    // when the type is missing.
    component CardSlot: Loader {
        id: slot
        property string typeName
        property var bind: null
        property string standInHeading
        property string standInDetail
        width: parent ? parent.width : 0
        sourceComponent: page.typeComponent(typeName) || standIn
        onLoaded: {
            if (item.heading === undefined && bind)
                bind(item)
        }
        Component {
            id: standIn
            StandInCard { heading: slot.standInHeading; detail: slot.standInDetail }
        }
    }

    Flickable {
        id: body
        objectName: "customRulesBody"
        anchors.fill: parent
        contentWidth: width
        contentHeight: blocks.implicitHeight + 12 + 32
        clip: true

        Column {
            id: blocks
            x: 16
            y: 12
            width: body.width - 32

            CardSlot {
                objectName: "rulesSwitchCard"
                typeName: "CustomRulesSwitchCard"
                standInHeading: page.model.paused ? "自定义规则已暂停" : "启用自定义规则"
                standInDetail: page.model.paused ? "下面的规则暂时不生效。" : "开启后，下面已启用的规则会生效。"
                bind: item => {
                    item.paused = Qt.binding(() => page.model.paused)
                    item.setPaused.connect(paused => page.model.setPaused(paused))
                }
            }
            Item { width: 1; height: 12 }
            CardSlot {
                objectName: "rulesSummaryCard"
                typeName: "CustomRulesSummaryCard"
                standInHeading: page.model.paused
                    ? "总开关已关闭，当前 0 条生效（共 " + page.model.totalCount + " 条）"
                    : "当前已生效 " + page.model.effectiveCount + " 条 / 共 " + page.model.totalCount + " 条"
                bind: item => {
                    item.effective = Qt.binding(() => page.model.effectiveCount)
                    item.total = Qt.binding(() => page.model.totalCount)
                    item.paused = Qt.binding(() => page.model.paused)
                }
            }
            Item { width: 1; height: 16 }
            IntranetEntryCard {
                width: parent.width
                onClicked: page.openIntranet()
            }
            Item { width: 1; height: 16 }
            CardSlot {
                objectName: "invalidRulesBanner"
                visible: page.model.failedRules.length > 0
                active: visible
                typeName: "InvalidRulesBanner"
                standInHeading: "有 " + page.model.failedRules.length + " 条规则格式错误，未生效"
                standInDetail: page.model.failedRules.map(r => r.pattern + "  格式错误：" + r.lastError).join("\n")
                bind: item => {
                    item.rules = Qt.binding(() => page.model.failedRules)
                    item.edit.connect(rule => page.model.editRule(rule.id))
                    item.deleteRule.connect(rule => page.model.deleteRule(rule.id))
                }
            }
            Item { width: 1; height: 16; visible: page.model.failedRules.length > 0 }

            Repeater {
                model: page.groups
                Column {
                    id: group
                    required property var modelData
                    required property int index
                    width: blocks.width

                    Item { width: 1; height: 16; visible: group.index > 0 }
                    CardSlot {
                        objectName: "ruleSection_" + group.modelData.target
                        typeName: "RuleSectionCard"
                        standInHeading: group.modelData.title
                        standInDetail: {
                            const rules = page.rulesOf(group.modelData.target)
                            return rules.length === 0 ? "暂未添加，点击右上角加号开始\n" + group.modelData.example
                                                      : rules.map(r => r.pattern).join("\n")
                        }
                        bind: item => {
                            const g = group.modelData
                            item.icon = g.icon
                            item.title = g.title
                            item.subtitle = g.subtitle
                            item.target = g.target
                            if (item.example !== undefined)
                                item.example = g.example
                            item.rules = Qt.binding(() => page.rulesOf(g.target))
                            item.reorderable = Qt.binding(() => page.model.advanced)
                            item.add.connect(() => page.model.addRule(g.target))
                            item.edit.connect(rule => page.model.editRule(rule.id))
                            item.toggle.connect((rule, enabled) => page.model.toggleRule(rule.id, enabled))
                            item.deleteRule.connect(rule => page.model.deleteRule(rule.id))
                            item.reorder.connect(ids => page.model.reorderRules(g.target, ids))
                        }
                    }
                }
            }
        }
    }
}
