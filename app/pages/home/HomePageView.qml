import QtQuick
import QtQuick.Controls
import Brindlewave

// The page area: one page per current item, made when first shown. Beside the
// rail each page is the first route of its own navigator; in the mobile view
// the page stands alone. A page whose item keeps it stays alive off screen;
// the others go when they are left. Nothing but navigateHome moves the pager:
// it follows no gesture.
Item {
    id: view
    objectName: "homePageView"

    required property HomeViewModel home
    // label -> Component of the page; the page gets `label`.
    property var pageBuilder: function(label) {
        const built = ({ dashboard: dashboardPage, profiles: profilesPage, connections: connectionsPage,
                         requests: requestsPage, logs: logsPage, tools: toolsPage, resources: resourcesPage,
                         proxies: proxiesPage, shop: shopPage })[label]
        return built || builtPage(label) || placeholderPage
    }
    // The pages built so far, by label; the others stand as placeholders.
    // Each is compiled when first shown.
    readonly property var builtPages: ({})
    function builtPage(label) {
        if (!builtPages[label])
            return null
        const page = Qt.createComponent(Qt.resolvedUrl(builtPages[label]))
        return page.status === Component.Ready ? page : null
    }

    property int position: 0
    property int fromPosition: -1
    property real offset: 0
    readonly property bool animating: moveAnimation.running
    readonly property bool mobile: home.mobile
    property int slotCount: 0

    clip: true

    function jumpTo(index) {
        moveAnimation.stop()
        fromPosition = -1
        position = index
        offset = index * width
    }
    function animateTo(index) {
        moveAnimation.stop()
        fromPosition = position
        position = index
        moveAnimation.from = offset
        moveAnimation.to = index * width
        moveAnimation.start()
    }
    // A new item count or layout: every page is made anew, and the pager
    // stands on the current label at once.
    function rebuild() {
        slotCount = 0
        slotCount = home.itemCount
        jumpTo(home.indexOfCurrent())
    }

    Component.onCompleted: rebuild()
    onMobileChanged: rebuild()
    onWidthChanged: if (!animating) offset = position * width

    Connections {
        target: view.home
        function onItemCountChanged() { view.rebuild() }
        function onMoveRequested(index, animate) {
            if (animate)
                view.animateTo(index)
            else
                view.jumpTo(index)
        }
    }

    NumberAnimation {
        id: moveAnimation
        target: view
        property: "offset"
        duration: 300
        easing.type: Easing.Bezier
        easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
        onStopped: view.fromPosition = -1
    }

    // A page's first build can hold the loop for a few hundred ms (the proxies
    // page over a large subscription). The click's own answer, the rail's
    // selection and the empty page area, goes to the screen first: the page is
    // built once a frame prepared after the click has been drawn. A window
    // that is not shown draws nothing, so there it is built at once, and a
    // frame that never comes only delays it a little.
    component FillAfterFrame: QtObject {
        id: filler
        required property Item owner
        property var fill: null
        property bool done: false
        property bool framePrepared: false
        function run() {
            if (done)
                return
            done = true
            if (fill)
                fill()
        }
        Component.onCompleted: {
            const win = owner.Window.window
            if (!win || !win.visible)
                run()
        }
        readonly property Connections frames: Connections {
            target: filler.done ? null : filler.owner.Window.window
            function onAfterAnimating() { filler.framePrepared = true }
            // After the swap's own handlers, not inside the drawing of it.
            function onFrameSwapped() { if (filler.framePrepared) Qt.callLater(filler.run) }
        }
        readonly property Timer fallback: Timer {
            interval: 150
            running: !filler.done
            onTriggered: filler.run()
        }
    }

    Component {
        id: placeholderPage
        HomePlaceholderPage { label: "" }
    }
    // Made from its file when shown, so the scaffold needs none of its types.
    Component {
        id: profilesPage
        Loader {
            property string label
            source: Qt.resolvedUrl("../profiles/ProfilesPage.qml")
            onLoaded: item.model = typeof profilesPageModel !== "undefined" ? profilesPageModel : null
        }
    }
    Component {
        id: dashboardPage
        Loader {
            property string label
            Component.onCompleted: setSource(Qt.resolvedUrl("../dashboard/DashboardPage.qml"),
                                             { dashboard: typeof dashboardModel !== "undefined" ? dashboardModel : null })
        }
    }
    Component {
        id: proxiesPage
        Loader {
            property string label
            Component.onCompleted: setSource(Qt.resolvedUrl("../proxies/ProxiesPage.qml"), {
                home: view.home,
                pageModel: typeof proxiesPageModel !== "undefined" ? proxiesPageModel : null,
                groupsModel: typeof proxyGroupsModel !== "undefined" ? proxyGroupsModel : null,
                feed: typeof proxyCardFeed !== "undefined" ? proxyCardFeed : null
            })
        }
    }
    Component { id: connectionsPage; ConnectionsPage { home: view.home } }
    Component { id: requestsPage; RequestsPage { home: view.home } }
    Component { id: logsPage; LogsPage { home: view.home } }
    // Made from their files when shown, so the scaffold needs none of their
    // types; each takes the home page's state.
    Component {
        id: toolsPage
        Loader {
            property string label
            Component.onCompleted: setSource(Qt.resolvedUrl("ToolsPage.qml"), { home: view.home })
        }
    }
    Component {
        id: shopPage
        Loader {
            property string label
            Component.onCompleted: setSource(Qt.resolvedUrl("../shop/ShopPage.qml"), { home: view.home })
        }
    }
    Component {
        id: resourcesPage
        Loader {
            property string label
            Component.onCompleted: setSource(Qt.resolvedUrl("ResourcesPage.qml"), { home: view.home })
        }
    }

    Item {
        id: strip
        x: -view.offset
        width: view.width * view.slotCount
        height: view.height

        Repeater {
            model: view.slotCount
            delegate: Loader {
                id: slot
                required property int index
                readonly property var entry: view.home.items[index]
                readonly property string label: entry ? entry.label : ""
                readonly property bool keep: entry ? entry.keep : false
                property bool visited: false

                objectName: "pageSlot_" + label
                x: index * view.width
                width: view.width
                height: view.height
                active: index === view.position || (keep && visited) || index === view.fromPosition
                onLoaded: visited = true
                sourceComponent: view.mobile ? alonePage : stackedPage

                Component {
                    id: stackedPage
                    HomePageStack {
                        id: pageStack
                        label: slot.label
                        home: view.home
                        readonly property FillAfterFrame filler: FillAfterFrame {
                            owner: pageStack
                            fill: function() {
                                pageStack.push(view.pageBuilder(slot.label), { label: slot.label }, StackView.Immediate)
                            }
                        }
                    }
                }
                Component {
                    id: alonePage
                    Item {
                        id: holder
                        readonly property FillAfterFrame filler: FillAfterFrame {
                            owner: holder
                            fill: function() {
                                const page = view.pageBuilder(slot.label).createObject(holder, { label: slot.label })
                                if (page)
                                    page.anchors.fill = holder
                            }
                        }
                    }
                }
            }
        }
    }
}
