import QtQuick
import QtQuick.Controls
import Brindlewave

// The application menu: the app's own switches, in the menu's order. The
// support chat's floating ball comes with the support room; until then its
// row only names it.
TitledPage {
    id: page

    property var home: null
    property var result
    property var switches: null
    property int revision: 0

    function switchRow(key, field, subtitleKey) {
        return {
            key: key,
            title: L10n.tr(key),
            subtitle: subtitleKey ? L10n.tr(subtitleKey) : "",
            delegate: page.switches ? { type: "switch", value: page.switches.value(field),
                                        onChanged: on => page.switches.setValue(field, on) } : null
        }
    }

    objectName: "applicationSettingsPage"
    title: (L10n.revision, L10n.tr("application"))
    Component.onCompleted: switches = ToolPages.switches(home, page)
    Connections {
        target: page.switches
        function onChanged() { page.revision++ }
    }

    Component {
        id: supportBallRow
        SupportBallSettingItem { objectName: "menuRow_supportChatBall" }
    }
    Component {
        id: autoLaunchRow
        AutoLaunchItem { objectName: "menuRow_autoLaunch"; switches: page.switches }
    }

    MenuList {
        anchors.fill: parent
        rows: (L10n.revision, page.revision, [
            { key: "autoLaunch", component: autoLaunchRow },
            page.switchRow("minimizeOnExit", "minimizeOnExit", "minimizeOnExitDesc"),
            page.switchRow("silentLaunch", "silentLaunch", "silentLaunchDesc"),
            page.switchRow("tabAnimation", "isAnimateToPage", "tabAnimationDesc"),
            page.switchRow("logcat", "openLogs", "logcatDesc"),
            page.switchRow("autoCloseConnections", "closeConnections", "autoCloseConnectionsDesc"),
            page.switchRow("onlyStatisticsProxy", "onlyStatisticsProxy", "onlyStatisticsProxyDesc"),
            Object.assign(page.switchRow("backgroundUpdateDownload", "backgroundUpdateDownload", ""), {
                title: "后台预下载更新",
                subtitle: "Wi-Fi / 有线网络下静默下载新版本，用户打开应用即可一键安装。移动数据 / 流量热点下自动跳过。"
            }),
            { key: "supportChatBall", component: supportBallRow }
        ])
    }
}
