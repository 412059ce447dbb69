import QtQuick
import Brindlewave
import QtQuick.Controls
import QtQuick.Controls.Material

// The application view: every page the navigator shows sits inside one fixed
// chain of wrappers that live as long as the root. The C++ side places its
// long-lived hosts (hot keys, system proxy, the two state observers) inside
// the wrappers named for them.
Page {
    id: root
    objectName: "rootPage"
    title: "Brindlewave"
    Material.theme: Material.Light
    Material.accent: AppColors.primary
    Material.background: AppColors.surface

    AppShellHost {
        id: shell
    }

    // The start gate the navigator follows, and the home page's model; the
    // app entry hands both over. Without a gate the start screen stays.
    readonly property QtObject startGate: shell.startGate
    property QtObject homeModel: null
    readonly property string gatePhase: startGate ? startGate.phase : "splash"
    property string shownPhase: "splash"

    // What the gate's screens read: the home phase's view by the core
    // start-up's state, the slow-start banner, and the screens' actions.
    GateScreens {
        id: gateScreens
        onChanged: root.followGate()
    }

    // Every phase change replaces the whole stack, so pages pushed over the
    // login page close as the gate moves on. In the home phase the view also
    // follows the core start-up.
    function followGate() {
        const view = viewForPhase(gatePhase)
        if (view === shownPhase || navigator === null)
            return
        // A sign-out takes the account's sheets and dialogs with it, whatever
        // opened them, and the sign-in page takes the window at once: a slide
        // would draw the torn-down home, its last dialog and the sign-out's
        // overlay over the sign-in page while it runs. The first sign-in page
        // after the start screen closes nothing: what is open then belongs to
        // no account (a link's question from the command line, say).
        const signOut = view === "login" && shownPhase !== "splash"
        if (signOut)
            Sheets.closeAll()
        shownPhase = view
        if (view === "home")
            navigator.replace(null, homeComponent(), { home: homeModel })
        else
            navigator.replace(null, phaseViews[view], {}, signOut ? StackView.Immediate : StackView.Transition)
    }
    function viewForPhase(phase) {
        if (phase === "home") {
            if (homeModel === null)
                return "splash"
            if (gateScreens.homeView === "home")
                return "home"
            return gateScreens.homeView === "coreStartFailed" ? "coreStartFailed" : "homePreparing"
        }
        return phaseViews[phase] !== undefined ? phase : "splash"
    }
    readonly property var phaseViews: ({
        splash: splashView, login: loginView, error: errorView, configLoading: configLoadingView,
        preparing: preparingView, hardCapWaiting: hardCapView, fakeSignIn: firstRunView, welcome: welcomeView,
        disabled: disabledView, coreStartFailed: coreFailedView, homePreparing: homePreparingView
    })
    // The slow-start banner lies over the login page and the ready home.
    readonly property bool slowStartShown: gateScreens.slowStart && (shownPhase === "login" || shownPhase === "home")
    onGatePhaseChanged: followGate()
    onHomeModelChanged: followGate()
    Connections {
        target: root.startGate
        ignoreUnknownSignals: true
        function onChanged() { root.followGate() }
    }

    Component {
        id: splashView
        SplashScreen {}
    }
    Component {
        id: configLoadingView
        ConfigLoadingScreen {}
    }
    Component {
        id: preparingView
        LinePreparingScreen {}
    }
    Component {
        id: hardCapView
        HardCapWaitingScreen {
            onRetryRequested: gateScreens.retryLoginFirst()
            onWebsiteRequested: gateScreens.openWebsite()
            onDiagnosisRequested: gateScreens.openDiagnosis()
            onSignOutRequested: gateScreens.signOut()
        }
    }
    Component {
        id: firstRunView
        FirstRunPreparingScreen {}
    }
    Component {
        id: welcomeView
        WelcomePage {}
    }
    Component {
        id: disabledView
        AccountDisabledScreen {
            onWebsiteRequested: gateScreens.openWebsite()
            onRetryLoginRequested: gateScreens.retryLogin()
            onSignOutRequested: gateScreens.signOut()
        }
    }
    Component {
        id: homePreparingView
        HomePreparingScreen {
            text: gateScreens.homePreparingText
        }
    }
    Component {
        id: coreFailedView
        StartGateErrorView {
            objectName: "coreStartFailureView"
            message: gateScreens.coreStartFailureMessage
            primaryLabel: "关闭应用(稍后请手动重新打开)"
            hasHelp: true
            closeMode: true
            onPrimaryTriggered: gateScreens.closeApp()
            onHelpTriggered: gateScreens.openCoreFailureHelp()
            onWebsiteTriggered: gateScreens.openWebsite()
            onDiagnosisTriggered: gateScreens.openDiagnosis()
        }
    }
    Component {
        id: loginView
        LoginPage {
            onSignedIn: shell.gateSignedIn()
        }
    }
    Component {
        id: errorView
        StartGateErrorView {
            // Read again whenever the gate's message or retry kind changes.
            readonly property var content: {
                const depends = root.startGate ? root.startGate.errorMessage + root.startGate.retryKind : ""
                return shell.gateErrorContent()
            }
            message: content.message || ""
            primaryLabel: content.primaryLabel || "重试"
            hasReset: content.hasReset === true
            hasHelp: content.hasHelp === true
            closeMode: content.closeMode === true
            onPrimaryTriggered: shell.gateErrorAction("primary")
            onResetTriggered: shell.gateErrorAction("reset")
            onHelpTriggered: shell.gateErrorAction("help")
            onWebsiteTriggered: shell.gateErrorAction("website")
            onDiagnosisTriggered: shell.gateErrorAction("diagnosis")
        }
    }
    // Home is compiled when first shown: its pages bring their own types.
    property Component homeView: null
    function homeComponent() {
        if (homeView === null) {
            const made = Qt.createComponent(Qt.resolvedUrl("../pages/home/HomePage.qml"))
            if (made.status !== Component.Ready) {
                console.warn("home page unavailable: " + made.errorString())
                return splashView
            }
            homeView = made
        }
        return homeView
    }

    Item {
        objectName: "outerWrapper"
        anchors.fill: parent

        Item {
            objectName: "noticeLayer"
            anchors.fill: parent

            Item {
                objectName: "layoutReporter"
                anchors.fill: parent
                onWidthChanged: shell.reportViewport(width, height)
                onHeightChanged: shell.reportViewport(width, height)
                Component.onCompleted: shell.reportViewport(width, height)

                Item {
                    objectName: "windowEventsWrapper"
                    anchors.fill: parent

                    Item {
                        objectName: "trayWrapper"
                        anchors.fill: parent

                        Item {
                            objectName: "shortcutWrapper"
                            anchors.fill: parent

                            Shortcut {
                                objectName: "closeWindowShortcut"
                                sequences: ["Ctrl+W"]
                                context: Qt.ApplicationShortcut
                                onActivated: shell.handleWindowClose()
                            }

                            Item {
                                objectName: "systemProxyWrapper"
                                anchors.fill: parent

                                Item {
                                    objectName: "appStateWrapper"
                                    anchors.fill: parent

                                    // Any press inside the window brings frames back at once.
                                    TapHandler {
                                        gesturePolicy: TapHandler.DragThreshold
                                        onPressedChanged: if (pressed) shell.pointerPressed()
                                    }

                                    Item {
                                        objectName: "coreStateWrapper"
                                        anchors.fill: parent

                                        Item {
                                            objectName: "connectivityWrapper"
                                            anchors.fill: parent

                                            Item {
                                                id: windowFrame
                                                objectName: "windowFrame"
                                                anchors.fill: parent

                                                // Filled by the custom title bar: drag to move,
                                                // double-click to maximise or restore.
                                                Item {
                                                    id: titleBand
                                                    objectName: "titleBand"
                                                    anchors.top: parent.top
                                                    anchors.left: parent.left
                                                    anchors.right: parent.right
                                                    height: shell.titleBandHeight(windowFrame.width)
                                                    visible: height > 0
                                                }

                                                PageNavigator {
                                                    id: navigator
                                                    objectName: "navigator"
                                                    anchors.top: titleBand.bottom
                                                    anchors.left: parent.left
                                                    anchors.right: parent.right
                                                    anchors.bottom: parent.bottom
                                                    initialItem: StartScreen {}
                                                    Component.onCompleted: {
                                                        shell.setNavigator(navigator)
                                                        root.followGate()
                                                    }
                                                    Component.onDestruction: shell.setNavigator(null)
                                                }
                                                SlowStartBannerHost {
                                                    anchors.top: navigator.top
                                                    failed: root.slowStartShown
                                                    coreFailed: gateScreens.coreFailed
                                                    restarting: gateScreens.restarting
                                                    onRestartRequested: gateScreens.relaunchApp()
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // The root overlay: views that float over every page (the support
            // chat's panel and page, the floating ball, the first-run tour).
            // Entries are inserted, rebuilt and removed from C++ or through
            // RootOverlays; the layer itself takes no input.
            Item {
                id: rootOverlay
                objectName: "rootOverlay"
                anchors.fill: parent
                z: 50

                // The first-run tour's coach marks, above the overlay's entries.
                OnboardingTourLayer {}
            }

            NoticeOverlay {
                anchors.fill: parent
                z: 100
            }
        }
    }
}
