import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// Where the user pastes and saves an exit node of their own, tests the chain,
// turns it on or off and clears it. The page makes its own view model over
// the chain service; the actions behind every control are the model's.
TitledPage {
    id: page

    objectName: "chainProxyPage"
    title: "链式代理（自定义出口）"
    // The filled buttons take the scheme's primary colour wherever the page
    // is shown.
    Material.accent: AppColors.primary

    readonly property ChainProxyPageHost host: ChainProxyPageHost {}
    readonly property QtObject model: host.model

    // The dialog belongs to the page, so it goes when the page goes; the
    // model then answers it no.
    function openDialog(id, kind, type) {
        const texts = page.model.dialogTexts(kind, type)
        const shown = dialogComponent.createObject(page, {
            kind: kind, title: texts.title, text: texts.text, noText: texts.noText,
            yesText: texts.yesText, yesFilled: texts.yesFilled, backdrop: page
        })
        shown.answered.connect(result => page.model.answerDialog(id, result === true))
        // A dialog already gone with its page needs no destroying.
        shown.closed.connect(() => Qt.callLater(() => {
            if (shown && typeof shown.destroy === "function")
                shown.destroy()
        }))
        shown.open()
    }

    // A button of the row: its icon, or a 16 x 16 progress ring of stroke 2
    // while its operation runs.
    component ActionButton: Button {
        id: action
        property bool running: false
        property string glyph
        // The filled button of the row, in the primary colour; the other is tonal.
        property bool filled: false
        readonly property color ink: !enabled ? AppColors.onSurfaceVariant
                                     : filled ? AppColors.onPrimary : AppColors.onSecondaryContainer
        // A plain fill: the style's elevated background needs a GPU to draw.
        background: Rectangle {
            implicitHeight: 40
            radius: 20
            color: !action.enabled ? Qt.rgba(AppColors.onSurface.r, AppColors.onSurface.g, AppColors.onSurface.b, 0.12)
                   : action.filled ? AppColors.primary : AppColors.secondaryContainer
            opacity: action.down ? 0.85 : 1
        }
        contentItem: Item {
            implicitWidth: row.implicitWidth
            implicitHeight: row.implicitHeight
            Row {
                id: row
                anchors.centerIn: parent
                spacing: 8
                Item {
                    width: 16; height: 16
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        anchors.centerIn: parent
                        visible: !action.running
                        text: action.glyph
                        font.family: "Material Icons"
                        font.pixelSize: 16
                        color: action.ink
                    }
                    Canvas {
                        objectName: action.objectName + "Progress"
                        anchors.fill: parent
                        visible: action.running
                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.reset()
                            ctx.lineWidth = 2
                            ctx.strokeStyle = action.ink
                            ctx.beginPath()
                            ctx.arc(8, 8, 7, 0, Math.PI * 1.5)
                            ctx.stroke()
                        }
                        RotationAnimator on rotation {
                            running: action.running
                            from: 0; to: 360; duration: 1000
                            loops: Animation.Infinite
                        }
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: action.text
                    font.pixelSize: 14
                    color: action.ink
                }
            }
        }
    }

    Component { id: dialogComponent; ChainProxyDialog {} }

    Connections {
        target: page.model
        function onSnackRequested(text) { Sheets.showAppSnackBar(text, page) }
        function onDialogRequested(id, kind, type) { page.openDialog(id, kind, type) }
    }

    BusyIndicator {
        objectName: "chainProxyLoading"
        anchors.centerIn: parent
        visible: !page.model.loaded
        running: visible
    }

    ScrollArea {
        id: scroll
        objectName: "chainProxyContent"
        anchors.fill: parent
        visible: page.model.loaded
        contentHeight: column.implicitHeight + 32

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: scroll.width - 32
            spacing: 12

            ChainProxyWarningBanner { Layout.fillWidth: true }

            ChainProxySwitchCard {
                Layout.fillWidth: true
                chainEnabled: page.model.chainEnabled
                saved: page.model.nodeComplete
                onToggle: value => page.model.switchChain(value)
            }

            ChainProxyPurposeCard { Layout.fillWidth: true }

            SavedExitNodeCard {
                Layout.fillWidth: true
                visible: page.model.nodeComplete
                node: page.model.savedNode
                onClear: page.model.clearNode()
            }

            ChainProxyQuickFill {
                Layout.fillWidth: true
                form: page.model.quickFill
                onPasteRequested: page.model.pasteQuickFillFromClipboard()
            }

            ExitNodePasteCard {
                id: pasteCard
                Layout.fillWidth: true
                text: page.model.editorText
                errorText: page.model.editorError
                onTextChanged: if (text !== page.model.editorText) page.model.editorText = text
                onPasteFromClipboard: page.model.pasteEditorFromClipboard()
            }

            Row {
                id: buttonRow
                Layout.fillWidth: true
                spacing: 12
                readonly property real half: (width - spacing) / 2

                ActionButton {
                    objectName: "chainProxySave"
                    width: buttonRow.half
                    filled: true
                    enabled: page.model.saveEnabled
                    running: page.model.saving
                    glyph: "save"
                    text: "保存"
                    onClicked: page.model.save()
                }
                ActionButton {
                    objectName: "chainProxyTest"
                    width: buttonRow.half
                    enabled: page.model.testEnabled
                    running: page.model.testing
                    glyph: "network_check"
                    text: "测试连接"
                    onClicked: page.model.testConnection()
                }
            }

            ChainProxyMessageBox {
                Layout.fillWidth: true
                visible: page.model.hasMessage
                message: page.model.message
                tone: page.model.messageTone
            }

            ChainProxyUsageCard { Layout.fillWidth: true }
        }
    }
}
