import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Qt5Compat.GraphicalEffects
import Brindlewave

// The common message dialog: a title (the catalogue's "tip" unless given), the
// message in a scrolling area at most 300 wide and 200 high, and its buttons:
// "Cancel" (only when cancelable) answering false, "Confirm" answering true.
// A tap on the barrier or Escape dismisses it without an answer.
Dialog {
    id: root

    property string message
    property bool cancelable: true
    // Blurs `backdrop` (usually the page content) behind the barrier.
    property bool blurBackground: true
    property Item backdrop: null

    // true or false for a button, undefined when dismissed.
    signal answered(var result)

    property bool settled: false

    function finish(result) {
        if (settled)
            return
        settled = true
        answered(result)
        close()
    }

    objectName: "commonDialog"
    modal: true
    focus: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    title: L10n.revision, L10n.tr("tip")
    // Reset when shown, not when opened: opened comes only after the enter
    // transition, and a quick answer may arrive before it.
    onAboutToShow: settled = false
    onClosed: {
        if (!settled) {
            settled = true
            answered(undefined)
        }
    }

    Overlay.modal: Item {
        Accessible.role: Accessible.Button
        Accessible.name: "Dismiss"

        ShaderEffectSource {
            id: backdropImage
            anchors.fill: parent
            sourceItem: root.backdrop
            visible: false
        }
        // Sigma 5 both ways; the edges repeat the border pixels instead of fading.
        GaussianBlur {
            anchors.fill: parent
            source: backdropImage
            deviation: 5
            radius: 15
            samples: 31
            transparentBorder: false
            visible: root.blurBackground && root.backdrop !== null
        }
        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0x61 / 255)
        }
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 75; easing.type: Easing.InCubic }
    }

    contentItem: ScrollArea {
        implicitWidth: 300
        implicitHeight: Math.min(200, body.implicitHeight)
        contentWidth: width
        contentHeight: body.implicitHeight

        TextEdit {
            id: body
            objectName: "dialogMessage"
            width: 300
            text: root.message
            textFormat: TextEdit.RichText
            wrapMode: TextEdit.Wrap
            readOnly: true
            selectByMouse: true
            color: root.Material.foreground
            font.pixelSize: 14
        }
    }

    footer: Item {
        implicitHeight: buttons.implicitHeight + 16
        implicitWidth: buttons.implicitWidth + 24

        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            Repeater {
                model: root.cancelable ? ["cancel", "confirm"] : ["confirm"]

                Button {
                    required property string modelData
                    objectName: modelData + "Button"
                    flat: true
                    text: L10n.revision, L10n.tr(modelData)
                    Accessible.name: text
                    onClicked: root.finish(modelData === "confirm")
                }
            }
        }
    }
}
