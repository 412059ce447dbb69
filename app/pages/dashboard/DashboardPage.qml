import QtQuick
import QtQuick.Controls
import Brindlewave

// The first page of the home scaffold: one fixed column of notices, the
// connect block, the proxy mode card, the TUN card and the quick actions.
// Every entry decides for itself whether it shows; an empty one takes no
// room. The stored card list of the settings plays no part here.
TitledPageScaffold {
    id: page
    objectName: "page_dashboard"

    property string label: "dashboard"
    property DashboardViewModel dashboard: null

    title: dashboard ? dashboard.title : ""
    scrollBody: flick

    // The start-up run begins after the first frame, once per page.
    property bool started: false
    Connections {
        target: page.Window.window
        enabled: !page.started && page.dashboard !== null
        function onFrameSwapped() {
            page.started = true
            page.dashboard.startUp(page)
        }
    }
    Component.onCompleted: {
        if (!dashboard)
            return
        dashboard.registerAnchor("onboarding_dashboard_connect_button", connectBlock.button)
        dashboard.registerAnchor("onboarding_dashboard_tun", tunCard)
        dashboard.registerAnchor("onboarding_dashboard_actions", quickActions)
    }

    Flickable {
        id: flick
        objectName: "dashboardScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: box.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: CommonScrollBar { objectName: "dashboardScrollBar" }

        // At least the page's height, so a short column still fills it.
        Item {
            id: box
            objectName: "dashboardBox"
            width: flick.width
            height: Math.max(flick.height, column.implicitHeight + 6 + 16)

            Column {
                id: column
                objectName: "dashboardColumn"
                y: 6
                width: Math.max(0, Math.min(640, box.width - 28))
                x: (box.width - width) / 2

                Item { objectName: "gapTop"; width: 1; height: 14 }
                TunAuthorizationPromptCard {
                    width: column.width
                    prompt: typeof tunAuthorizationPrompt !== "undefined" ? tunAuthorizationPrompt : null
                }
                ProxyConflictBanner {
                    width: column.width
                    banner: typeof proxyConflictBanner !== "undefined" ? proxyConflictBanner : null
                }
                Column {
                    objectName: "envBlockerBanners"
                    width: column.width
                    visible: EnvBlockerFeed.blockers.length > 0
                    bottomPadding: visible ? 8 : 0
                    Repeater {
                        model: EnvBlockerFeed.blockers
                        delegate: Column {
                            required property var modelData
                            width: column.width
                            EnvBlockerCard {
                                width: parent.width
                                finding: parent.modelData
                                action: parent.modelData.hasAction ? function() { EnvBlockerFeed.runAction(finding.id) } : null
                            }
                            Item { width: 1; height: 6 }
                        }
                    }
                }
                LanOverLimitBannerSlot {
                    objectName: "lanDeviceBanners"
                    width: column.width
                    banner: Component { LanOverLimitBanner {} }
                }
                PaymentIntentBanners { objectName: "orderBanners"; width: column.width; visible: anyShown }
                UpgradeOutcomeBanner { objectName: "staleBackupsNotice"; width: column.width }
                InstallLocationPage { objectName: "installLocationNotice"; width: column.width }
                UpdateReadyBanner { objectName: "updateReadyBanner"; width: column.width }
                UpgradeResultNotice { objectName: "upgradeOutcomeNotice"; width: column.width }
                UnreadMessageBanner { width: column.width }
                LanStatusBar { objectName: "lanDeviceCountLine"; width: column.width }
                AccountSummaryCard { objectName: "accountPlanCard"; width: column.width }
                Item { objectName: "gapBeforeConnect"; width: 1; height: 32 }
                ConnectBlock {
                    id: connectBlock
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: column.width
                    dashboard: page.dashboard
                }
                Item { objectName: "gapAfterConnect"; width: 1; height: 24 }
                ProxyModeCard {
                    objectName: "proxyModeCard"
                    width: column.width
                    cards: page.dashboard ? page.dashboard.cards : null
                }
                Item { objectName: "gapAfterMode"; width: 1; height: 8 }
                TunCard {
                    id: tunCard
                    objectName: "tunCard"
                    width: column.width
                    cards: page.dashboard ? page.dashboard.cards : null
                }
                Item { objectName: "gapAfterTun"; width: 1; height: 20 }
                DashboardShopActions { id: quickActions; objectName: "quickActions"; width: column.width }
            }
        }
    }
}
