import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// The hub of everything that is not a main page: the service's rows, the
// pages the navigation leaves out ("More") and the settings. Rows that open
// a page go through the settings row's open delegate; the others act on tap.
TitledPage {
    id: page

    property string label: "tools"
    property var home: null
    property var model: null
    property var switches: null
    property var language: null

    // Pages other rooms own, by route name; a route whose page is not built
    // yet opens a placeholder titled like the row.
    readonly property var routeFiles: ({
        "ChainProxyPage": "../../rules/chain/ChainProxyPage.qml"
    })
    function routePage(route, title) {
        const file = routeFiles[route]
        if (file) {
            const built = Qt.createComponent(Qt.resolvedUrl(file))
            if (built.status === Component.Ready)
                return built
        }
        return placeholders[route] || null
    }
    readonly property var placeholders: ({ "ChainProxyPage": chainProxyPlaceholder })
    function rowOf(list, id) {
        for (let i = 0; list && i < list.length; ++i)
            if (list[i].id === id)
                return list[i]
        return ({ title: "", subtitle: "" })
    }
    function service(id) { return (page.model ? rowOf(page.model.serviceRows, id) : rowOf(null, id)) }
    function entry(id) { return (page.model ? rowOf(page.model.settingsEntries, id) : rowOf(null, id)) }
    // The diagnosis page by name on the nearest navigator that pushes pages
    // by name, as every other way to it does; null when none takes it.
    function openDiagnosis() {
        for (let p = page; p; p = p.parent)
            if (typeof p.pushNamedPage === "function")
                return p.pushNamedPage("NetworkDiagnosisPage", {})
        return null
    }
    function openDelegate(component, title) {
        return { type: "open", title: title, page: component }
    }

    objectName: "toolsPage"
    title: (L10n.revision, L10n.tr("tools"))

    Component.onCompleted: {
        model = ToolPages.tools(home, page)
        switches = ToolPages.switches(home, page)
        language = ToolPages.language(home, page)
    }

    Flickable {
        id: scroll
        objectName: "toolsList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 20
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: CommonScrollBar {}

        Column {
            id: column
            width: scroll.width

            SettingsSection {
                objectName: "toolsServiceSection"
                width: column.width
                title: "Brindlewave"
                headerTopInset: 16 * Style.textScale

                SettingsListItem {
                    objectName: "toolsRow_account"
                    glyph: "person"
                    titleText: page.service("account").title
                    subtitleText: page.service("account").subtitle
                    delegate: page.openDelegate(accountPage, titleText)
                }
                SettingsListItem {
                    objectName: "toolsRow_website"
                    glyph: "open_in_browser"
                    titleText: page.service("website").title
                    subtitleText: page.service("website").subtitle
                    onTapped: if (page.visible && page.model) page.model.openWebsite()
                }
                SettingsListItem {
                    objectName: "toolsRow_customRules"
                    glyph: "rule"
                    titleText: page.service("customRules").title
                    subtitleText: page.service("customRules").subtitle
                    delegate: page.openDelegate(customRulesPage, titleText)
                }
                SettingsListItem {
                    objectName: "toolsRow_support"
                    glyph: "support_agent"
                    titleText: page.service("support").title
                    subtitleText: page.service("support").subtitle
                    onTapped: if (page.model) page.model.openSupportChat()
                }
                SettingsListItem {
                    id: messagesRow
                    objectName: "toolsRow_messages"
                    glyph: "notifications"
                    titleText: page.service("messages").title
                    subtitleText: page.service("messages").subtitle
                    delegate: page.openDelegate(messagesPage, titleText)

                    // Over the icon's upper right corner.
                    Rectangle {
                        objectName: "toolsMessageBadge"
                        readonly property string text: page.model ? page.model.messageBadge : ""
                        visible: text.length > 0
                        x: messagesRow.leftPadding + 24 - 6
                        y: (messagesRow.height - 24) / 2 - 4
                        width: Math.max(14, badgeText.implicitWidth + 6)
                        height: Math.max(14, badgeText.implicitHeight)
                        radius: 7
                        color: AppColors.error
                        Text {
                            id: badgeText
                            objectName: "toolsMessageBadgeText"
                            anchors.centerIn: parent
                            text: parent.text
                            textFormat: Text.PlainText
                            color: AppColors.onError
                            font.pixelSize: 9
                            font.weight: 700
                            lineHeight: 1.5
                        }
                    }
                }
                SettingsListItem {
                    objectName: "toolsRow_diagnosis"
                    glyph: "network_check"
                    titleText: page.service("diagnosis").title
                    subtitleText: page.service("diagnosis").subtitle
                    onTapped: page.openDiagnosis()
                }
                SettingsListItem {
                    objectName: "toolsRow_uploadLogs"
                    glyph: "upload_file"
                    titleText: page.service("uploadLogs").title
                    subtitleText: page.service("uploadLogs").subtitle
                    onTapped: if (page.model) page.model.uploadDiagnostics()
                }
                SettingsListItem {
                    id: updateRow
                    objectName: "toolsRow_update"
                    readonly property bool tappable: page.model ? page.model.updateTappable : false
                    glyph: "system_update"
                    titleText: page.service("update").title
                    subtitleText: page.model ? page.model.updateSubtitle : ""
                    onTapped: if (tappable) page.model.checkForUpdates()

                    Rectangle {
                        objectName: "toolsUpdateDot"
                        visible: page.model ? page.model.updateDot : false
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: 8
                        height: 8
                        radius: 4
                        color: AppColors.error
                    }
                }
                SettingsListItem {
                    objectName: "toolsRow_signOut"
                    glyph: "logout"
                    enabled: !entries.busy
                    titleText: page.service("signOut").title
                    subtitleText: page.service("signOut").subtitle
                    onTapped: entries.signOut()
                }
                SettingsListItem {
                    objectName: "toolsRow_quit"
                    glyph: "power_settings_new"
                    enabled: !entries.busy
                    titleText: page.service("quit").title
                    subtitleText: page.service("quit").subtitle
                    onTapped: entries.quit()
                }
            }

            MoreToolsSection {
                width: column.width
                rows: page.model ? page.model.moreItems : []
                pageFor: page.morePage
            }

            SettingsSection {
                objectName: "toolsSettingsSection"
                width: column.width
                title: (L10n.revision, L10n.tr("settings"))

                AutoLaunchItem {
                    objectName: "toolsSwitch_autoLaunch"
                    width: column.width
                    switches: page.switches
                }
                AutoRunItem {
                    objectName: "toolsSwitch_autoRun"
                    width: column.width
                    switches: page.switches
                }
                SettingsListItem {
                    id: chainRow
                    objectName: "toolsRow_chainProxy"
                    glyph: "link"
                    titleText: page.entry("chainProxy").title
                    subtitleText: page.entry("chainProxy").subtitle
                    delegate: page.openDelegate(page.routePage("ChainProxyPage", titleText), titleText)

                    // The "进阶" pill after the title.
                    Rectangle {
                        objectName: "toolsAdvancedPill"
                        x: chainRow.leftPadding + 24 + 16 + chainTitle.advance + 8
                        y: chainRow.topPadding + 2
                        width: pillText.implicitWidth + 12
                        height: pillText.implicitHeight + 2
                        radius: height / 2
                        color: "transparent"
                        border.width: 0.6
                        border.color: Qt.rgba(AppColors.primary.r, AppColors.primary.g, AppColors.primary.b, 0.6)
                        Text {
                            id: pillText
                            anchors.centerIn: parent
                            text: "进阶"
                            font.pixelSize: 10
                            font.weight: 600
                            lineHeight: 1.1
                            color: AppColors.primary
                        }
                    }
                    TextMetrics {
                        id: chainTitle
                        readonly property real advance: width
                        text: chainRow.titleText
                        font.pixelSize: Math.round(16 * Style.textScale)
                    }
                }
                LanguageItem {
                    setting: page.language
                }
                SettingsListItem {
                    objectName: "toolsRow_hotkeys"
                    glyph: "keyboard"
                    titleText: page.entry("hotkeys").title
                    subtitleText: page.entry("hotkeys").subtitle
                    delegate: page.openDelegate(hotkeysPage, titleText)
                }
                SettingsListItem {
                    objectName: "toolsRow_basicConfig"
                    glyph: "tune"
                    titleText: page.entry("basicConfig").title
                    subtitleText: page.entry("basicConfig").subtitle
                    delegate: page.openDelegate(basicPage, titleText)
                }
                SettingsListItem {
                    objectName: "toolsRow_advancedConfig"
                    glyph: "build"
                    titleText: page.entry("advancedConfig").title
                    subtitleText: page.entry("advancedConfig").subtitle
                    delegate: page.openDelegate(advancedPage, titleText)
                }
                SettingsListItem {
                    objectName: "toolsRow_application"
                    glyph: "settings"
                    titleText: page.entry("application").title
                    subtitleText: page.entry("application").subtitle
                    delegate: page.openDelegate(applicationPage, titleText)
                }
            }
        }
    }

    function morePage(label) {
        return ({ resources: resourcesPage, requests: requestsPage, connections: connectionsPage,
                  logs: logsPage })[label] || null
    }

    Component { id: chainProxyPlaceholder; ToolsPlaceholderPage { pageTitle: "链式代理"; home: page.home } }
    Component { id: accountPage; AccountPage {} }
    Component { id: customRulesPage; CustomRulesPage {} }
    Component { id: messagesPage; NotificationsPage { home: page.home } }
    Component { id: hotkeysPage; HotkeyManagementPage { home: page.home } }
    Component { id: basicPage; BasicConfigPage { home: page.home } }
    Component { id: advancedPage; AdvancedConfigPage { home: page.home } }
    Component { id: applicationPage; ApplicationSettingsPage { home: page.home } }
    Component { id: resourcesPage; ResourcesPage { home: page.home } }
    Component { id: requestsPage; RequestsPage { home: page.home } }
    Component { id: connectionsPage; ConnectionsPage { home: page.home } }
    Component { id: logsPage; LogsPage { home: page.home } }

    // Sign-out and quit ask first; the sign-out covers the window while the
    // account is torn down.
    ToolsAccountEntries {
        id: entries
        objectName: "toolsAccountEntries"
        shown: page.visible
        onConfirmRequested: (title, text, cancelLabel, confirmLabel) => {
            confirmDialog.title = title
            confirmDialog.message = text
            confirmDialog.cancelLabel = cancelLabel
            confirmDialog.confirmLabel = confirmLabel
            confirmDialog.open()
        }
    }
    CommonDialogFrame {
        id: confirmDialog

        property string message
        property string cancelLabel
        property string confirmLabel

        objectName: "toolsConfirmDialog"
        parent: Overlay.overlay
        blurBackground: false
        // The sign-out and the quit it confirms start their work at once, and
        // a fade would stand half drawn over what follows.
        exit: Transition {}
        onAnswered: result => entries.answer(result === true)

        Label {
            objectName: "toolsConfirmText"
            width: parent.width
            text: confirmDialog.message
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        actions: [
            Button {
                objectName: "toolsConfirmCancel"
                flat: true
                text: confirmDialog.cancelLabel
                onClicked: confirmDialog.finish(false)
            },
            Button {
                objectName: "toolsConfirmAccept"
                flat: true
                text: confirmDialog.confirmLabel
                onClicked: confirmDialog.finish(true)
            }
        ]
    }
    SignOutOverlay {
        objectName: "toolsBlockingOverlay"
        shown: entries.overlayVisible
    }
}
