import QtQuick
import Brindlewave
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The signed-in account: plan, traffic, e-mail and version, the update check,
// the diagnostic pages of developer mode, and sign-out. The page reads the
// session when it is built; developer mode ends with the page.
TitledPage {
    id: page
    objectName: "accountPage"
    title: "账户"

    property QtObject model: ownModel
    AccountPageModel {
        id: ownModel
        mounted: page.visible
        onHintRequested: (text, ms) => Sheets.showSnackBar(text, page, ms)
        onSignOutConfirmRequested: offerChainWipe => {
            signOutWipeChain.checked = false
            signOutDialog.offerChainWipe = offerChainWipe
            signOutDialog.open()
        }
    }

    Component { id: trafficSourcePage; TrafficSourcePage {} }
    Component { id: keepBackgroundPage; KeepBackgroundPage {} }

    // Pushed on the navigator the page stands on; shown beside it when the
    // page is itself a side page with no navigator of its own.
    function openTrafficSourcePage() { return openSidePage(trafficSourcePage) }
    function openSidePage(component) {
        const stack = Sheets.navigatorOf(page)
        if (stack)
            return stack.push(component)
        return Sheets.showExtendPage(component, page, { width: 720 }, null)
    }

    // Asked for by the model's page opener, pushed the same way. Made when
    // asked for: the page's model belongs to the diagnostics room.
    function openLineDiagnosticsPage() {
        const diagnostics = Qt.createComponent(Qt.resolvedUrl("../diagnostics/LineDiagnosticsPage.qml"))
        if (diagnostics.status !== Component.Ready) {
            console.warn("line diagnostics page: " + diagnostics.errorString())
            return null
        }
        const stack = Sheets.navigatorOf(page)
        if (stack)
            return stack.push(diagnostics)
        return Sheets.showExtendPage(diagnostics, page, { width: 720 }, null)
    }

    // One of the traffic card's three columns: a figure over its label.
    component TrafficFigure: ColumnLayout {
        property string name
        property string figure
        property string label
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        // Filling labels let the column itself stretch.
        Label {
            objectName: parent.name
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: parent.figure
            font.weight: Font.DemiBold
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: parent.label
            color: AppColors.onSurfaceVariant
            font.pixelSize: 12
        }
    }

    Label {
        objectName: "accountSignedOut"
        anchors.centerIn: parent
        visible: !page.model.signedIn
        text: "未登录"
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        visible: page.model.signedIn
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: Math.min(scroll.availableWidth - 32, 640)
            x: (scroll.availableWidth - width) / 2
            spacing: 12

            Item { Layout.preferredHeight: 4 }

            // The plan card, in the error colours when the plan has an issue.
            Rectangle {
                objectName: "accountPlanCard"
                Layout.fillWidth: true
                Layout.preferredHeight: planColumn.implicitHeight + 32
                radius: 12
                color: page.model.hasIssue ? AppColors.errorContainer : AppColors.surfaceVariant
                ColumnLayout {
                    id: planColumn
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 6
                    RowLayout {
                        spacing: 8
                        Label {
                            text: "\u2605"
                            color: page.model.hasIssue ? AppColors.onErrorContainer : AppColors.primary
                        }
                        Label {
                            objectName: "accountPlanLabel"
                            Layout.fillWidth: true
                            text: page.model.planLabel
                            font.weight: Font.Bold
                            textFormat: Text.PlainText
                            color: page.model.hasIssue ? AppColors.onErrorContainer : AppColors.onSurface
                        }
                    }
                    Repeater {
                        model: page.model.planLines
                        delegate: Label {
                            objectName: "accountPlanLine" + index
                            required property string modelData
                            required property int index
                            Layout.fillWidth: true
                            text: modelData
                            wrapMode: Text.Wrap
                            textFormat: Text.PlainText
                            color: page.model.hasIssue ? AppColors.onErrorContainer : AppColors.onSurfaceVariant
                        }
                    }
                }
            }

            Rectangle {
                objectName: "accountTrafficCard"
                visible: page.model.showTraffic
                Layout.fillWidth: true
                Layout.preferredHeight: trafficColumn.implicitHeight + 32
                radius: 12
                color: AppColors.surfaceVariant
                ColumnLayout {
                    id: trafficColumn
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 10
                    Label { text: "流量使用"; font.weight: Font.DemiBold }
                    TrafficQuotaBar {
                        Layout.fillWidth: true
                        used: page.model.used
                        total: page.model.total
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        TrafficFigure { name: "accountUsed"; figure: page.model.usedText; label: "已用" }
                        TrafficFigure { name: "accountTotal"; figure: page.model.totalText; label: "总计" }
                        TrafficFigure { name: "accountRemaining"; figure: page.model.remainingText; label: "剩余" }
                    }
                }
            }

            Rectangle {
                objectName: "accountInfoCard"
                Layout.fillWidth: true
                Layout.preferredHeight: infoColumn.implicitHeight
                radius: 12
                color: AppColors.surfaceVariant
                ColumnLayout {
                    id: infoColumn
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 0
                    ItemDelegate {
                        objectName: "accountEmailRow"
                        Layout.fillWidth: true
                        contentItem: RowLayout {
                            Label { text: "邮箱"; Layout.fillWidth: true }
                            Label { objectName: "accountEmail"; text: page.model.email; color: AppColors.onSurfaceVariant }
                        }
                    }
                    Rectangle { Layout.fillWidth: true; height: 1; color: AppColors.outlineVariant }
                    ItemDelegate {
                        objectName: "accountVersionRow"
                        Layout.fillWidth: true
                        onClicked: page.model.tapVersion()
                        contentItem: RowLayout {
                            Label { text: "版本"; Layout.fillWidth: true }
                            Label { objectName: "accountVersion"; text: page.model.versionText; color: AppColors.onSurfaceVariant }
                        }
                    }
                }
            }

            ItemDelegate {
                objectName: "accountCheckUpdate"
                Layout.fillWidth: true
                text: "检查更新"
                onClicked: page.model.checkForUpdate()
            }
            ItemDelegate {
                objectName: "accountKeepBackground"
                Layout.fillWidth: true
                text: "保持后台连接"
                onClicked: page.openSidePage(keepBackgroundPage)
            }
            ItemDelegate {
                objectName: "accountLineDiagnostics"
                visible: page.model.developerMode
                Layout.fillWidth: true
                text: "故障转移 (诊断)"
                onClicked: page.model.openLineDiagnostics(page)
            }
            ItemDelegate {
                objectName: "accountTrafficSource"
                visible: page.model.developerMode
                Layout.fillWidth: true
                text: "流量来源诊断"
                onClicked: page.openTrafficSourcePage()
            }
            FilledActionButton {
                objectName: "accountSignOut"
                Layout.fillWidth: true
                fillColor: AppColors.errorContainer
                textColor: AppColors.onErrorContainer
                text: "退出登录"
                onClicked: page.model.signOut(page)
            }
            Item { Layout.preferredHeight: 16 }
        }
    }

    CommonDialogFrame {
        id: signOutDialog

        property bool offerChainWipe: false

        objectName: "accountSignOutDialog"
        title: "退出登录"
        // The sign-out it confirms starts its work at once, and a fade would
        // stand half drawn over the sign-in page.
        exit: Transition {}
        onAnswered: result => page.model.answerSignOut(result === true,
                                                       offerChainWipe && signOutWipeChain.checked)

        Column {
            width: parent.width
            spacing: 12
            Label {
                objectName: "accountSignOutText"
                width: parent.width
                text: "确定要退出当前账户吗？\n\n退出后连接将断开；重新登录时订阅和设置会自动恢复。"
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
            Row {
                visible: signOutDialog.offerChainWipe
                width: parent.width
                spacing: 4
                CheckBox {
                    id: signOutWipeChain
                    objectName: "accountSignOutWipeChain"
                    anchors.verticalCenter: parent.verticalCenter
                }
                Column {
                    width: parent.width - signOutWipeChain.width - parent.spacing
                    anchors.verticalCenter: parent.verticalCenter
                    Label {
                        width: parent.width
                        text: "同时清除链式代理配置"
                        wrapMode: Text.Wrap
                        MouseArea {
                            anchors.fill: parent
                            onClicked: signOutWipeChain.toggle()
                        }
                    }
                    Label {
                        width: parent.width
                        text: "包含代理凭据；公共设备上建议勾选。"
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: AppColors.onSurfaceVariant
                    }
                }
            }
        }

        actions: [
            Button {
                objectName: "accountSignOutCancel"
                flat: true
                text: "取消"
                onClicked: signOutDialog.finish(false)
            },
            FilledActionButton {
                objectName: "accountSignOutConfirm"
                implicitHeight: 40
                text: "确定"
                onClicked: signOutDialog.finish(true)
            }
        ]
    }

    SignOutOverlay {
        objectName: "accountSignOutOverlay"
        shown: page.model.signOutOverlayVisible
    }
}
