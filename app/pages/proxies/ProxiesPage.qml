import QtQuick
import QtQuick.Controls
import Brindlewave

// The home scaffold's page under "proxies": the groups the core reports for
// the current profile, as tabs or as one folding list by the style, with the
// line refresh, locate (tabs), the settings and providers menu, and in tab
// mode the floating delay test. Names from subscriptions and failure texts
// are shown as plain text.
TitledPageScaffold {
    id: page
    objectName: "page_proxies"

    property string label: "proxies"
    property ProxiesPageModel pageModel: null
    property ProxyGroupsModel groupsModel: null
    // What the cards read and do; without it they show no delays and
    // a tap does nothing.
    property var feed: null
    // The home page's state, which the providers view reads; without it the
    // menu opens a stand-in.
    property var home: null
    property Component providersPage: home ? providersView : providersPlaceholder

    readonly property bool isTab: pageModel ? pageModel.isTab : true
    readonly property Item tabsView: bodyLoader.item && page.isTab ? bodyLoader.item : null

    title: pageModel && pageModel.title !== "" ? pageModel.title : (L10n.revision, L10n.tr("proxies"))
    isLoading: pageModel ? pageModel.loading : false
    searchState: ({ onSearch: function(text) { if (page.pageModel) page.pageModel.setQuery(text) },
                    autoAddSearch: true })
    scrollBody: bodyLoader.item ? (page.isTab ? (bodyLoader.item.currentPage ? bodyLoader.item.currentPage.grid : null)
                                              : bodyLoader.item.flick)
                                : null
    floatingActionButton: delayTest

    // The theme's one-line heights, as the cards measure them.
    function reportLineHeights() {
        if (groupsModel)
            groupsModel.setLineHeights(Math.round(16 * 1.5 * Style.textScale), Math.round(14 * 1.43 * Style.textScale),
                                       Math.round(12 * 1.33 * Style.textScale), Math.round(11 * 1.45 * Style.textScale))
    }
    Component.onCompleted: {
        reportLineHeights()
        if (!feed)
            PageText.placeholderReached("proxies.cardFeed")
    }
    Connections {
        target: Style
        function onTextScaleChanged() { page.reportLineHeights() }
    }

    Connections {
        target: page.pageModel
        function onSnack(text) { Sheets.showSnackBar(text, page, 2000) }
        function onSearchClosed() { page.exitSearch() }
    }

    function openSettings() {
        Sheets.showSheet(styleSheet, page, {})
    }
    function openProviders() {
        Sheets.showExtendPage(page.providersPage, page, {})
    }

    actions: [
        Item {
            width: 40; height: 40
            AppIconButton {
                objectName: "proxiesRefreshButton"
                anchors.fill: parent
                enabled: page.pageModel !== null && !page.pageModel.refreshing
                glyph: enabled ? "sync" : ""
                onClicked: page.pageModel.refresh()
            }
            ProgressRing {
                objectName: "proxiesRefreshRing"
                anchors.centerIn: parent
                width: 18; height: 18
                stroke: 2
                visible: page.pageModel !== null && page.pageModel.refreshing
            }
        },
        AppIconButton {
            objectName: "proxiesLocateButton"
            visible: page.isTab
            glyph: "adjust"
            onClicked: if (page.tabsView) page.tabsView.scrollTabToSelected()
        },
        CornerPopupAnchor {
            id: menuAnchor
            objectName: "proxiesMenu"
            width: 40
            height: 40
            popup: Component {
                ActionMenuCard {
                    items: {
                        const rows = [{ objectName: "proxiesMenuSettings", label: L10n.tr("settings"),
                                        onPressed: () => page.openSettings() }]
                        if (page.pageModel !== null && page.pageModel.hasProviders)
                            rows.push({ objectName: "proxiesMenuProviders", label: L10n.tr("providers"),
                                        onPressed: () => page.openProviders() })
                        return rows
                    }
                }
            }
            AppIconButton {
                objectName: "proxiesMenuButton"
                anchors.fill: parent
                glyph: "more_vert"
                onClicked: menuAnchor.open()
            }
        }
    ]

    Loader {
        id: bodyLoader
        anchors.fill: parent
        sourceComponent: page.isTab ? tabsComponent : listComponent
    }
    Component {
        id: tabsComponent
        ProxyGroupTabsView {
            groupsModel: page.groupsModel
            feed: page.feed
            emptyPanel: page.pageModel ? page.pageModel.emptyPanel : "generic"
            query: page.pageModel ? page.pageModel.query : ""
        }
    }
    Component {
        id: listComponent
        ProxiesListView {
            groupsModel: page.groupsModel
            feed: page.feed
            emptyPanel: page.pageModel ? page.pageModel.emptyPanel : "generic"
            query: page.pageModel ? page.pageModel.query : ""
        }
    }

    DelayTestButton {
        id: delayTest
        visible: page.isTab
        feed: page.feed
        groupsModel: page.groupsModel
        visiblePage: page.tabsView ? page.tabsView.currentPage : null
    }

    Component {
        id: styleSheet
        ProxiesStyleSheet { pageModel: page.pageModel }
    }
    Component {
        id: providersView
        ProvidersView {
            property string sheetKind
            property var sheet: null
            home: page.home
            implicitHeight: 480
        }
    }
    Component {
        id: providersPlaceholder
        Pane {
            objectName: "providersPlaceholder"
            property string sheetKind
            property var sheet: null
            implicitHeight: 200
            Label {
                anchors.centerIn: parent
                text: (L10n.revision, L10n.tr("providers"))
                color: AppColors.onSurfaceVariant
            }
        }
    }
}
