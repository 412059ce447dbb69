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

                                                StackView {
                                                    id: navigator
                                                    objectName: "navigator"
                                                    anchors.top: titleBand.bottom
                                                    anchors.left: parent.left
                                                    anchors.right: parent.right
                                                    anchors.bottom: parent.bottom
                                                    initialItem: StartScreen {}
                                                    Component.onCompleted: shell.setNavigator(navigator)
                                                    Component.onDestruction: shell.setNavigator(null)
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

            NoticeOverlay {
                anchors.fill: parent
                z: 100
            }
        }
    }
}
