import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Qt5Compat.GraphicalEffects
import Brindlewave

// The frame of the app's form dialogs: a title, a content box sized from the
// window (width: window width - 40 within 0..300; height: the content's, at
// most the smaller of window height - 40 and 500) that alone scrolls, with a
// scroll bar shown while its content does not fit, and the actions in a row
// at the bottom, in the order given. An open dialog follows a resize of the
// window.
//
// A dialog answers once: finish(value) closes with that value; a tap on the
// barrier or Escape dismisses it, answering undefined.
Dialog {
    id: frame

    default property alias contentData: holder.data
    property alias actions: actionRow.data
    property real actionSpacing: 8
    property real contentPadding: 24
    // The window the box is measured against; the overlay spans it.
    property real viewWidth: parent ? parent.width : 0
    property real viewHeight: parent ? parent.height : 0
    property real maxBoxHeight: 500
    // Dialogs with wide content (lists, monospace lines) allow more.
    property real maxBoxWidth: 300
    readonly property real boxWidth: Math.max(0, Math.min(maxBoxWidth, viewWidth - 40))
    readonly property real boxHeight: Math.max(0, Math.min(holder.implicitHeight, viewHeight - 40, maxBoxHeight))
    // Blurs `backdrop` (usually the page content) behind the barrier, where
    // it lies: a page in a side sheet is blurred in the sheet, not stretched
    // over the whole window.
    property bool blurBackground: true
    property Item backdrop: null
    property rect backdropRect: Qt.rect(0, 0, 0, 0)
    function placeBackdrop() {
        backdropRect = backdrop && parent ? backdrop.mapToItem(parent, 0, 0, backdrop.width, backdrop.height)
                                          : Qt.rect(0, 0, 0, 0)
    }
    onViewWidthChanged: placeBackdrop()
    onViewHeightChanged: placeBackdrop()
    onBackdropChanged: placeBackdrop()
    readonly property Connections backdropWatch: Connections {
        target: frame.backdrop
        function onXChanged() { frame.placeBackdrop() }
        function onYChanged() { frame.placeBackdrop() }
        function onWidthChanged() { frame.placeBackdrop() }
        function onHeightChanged() { frame.placeBackdrop() }
    }

    signal answered(var result)

    property bool settled: false

    function finish(result) {
        if (settled)
            return
        settled = true
        answered(result)
        close()
    }

    parent: Overlay.overlay
    // The overlay carries no style of the view's, so the dialog takes the
    // scheme's accent itself (a caret or switch would otherwise be Material's
    // default pink).
    Material.accent: AppColors.primary
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: contentPadding
    // The box keeps its width; the side padding gives way in a narrow window.
    leftPadding: Math.max(0, Math.min(contentPadding, (viewWidth - boxWidth) / 2))
    rightPadding: leftPadding
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    // Reset when shown, not when opened: opened comes only after the enter
    // transition, and a quick answer may arrive before it.
    onAboutToShow: { settled = false; placeBackdrop(); Sheets.track(frame) }
    onAboutToHide: Sheets.untrack(frame)
    Component.onDestruction: Sheets.untrack(frame)
    onClosed: {
        if (!settled) {
            settled = true
            answered(undefined)
        }
    }

    background: Rectangle {
        color: AppColors.surface
        radius: 28

        // A cut content shows that it goes on: the box's bar stands in the
        // padding beside it, clear of the content.
        CommonScrollBar {
            id: bar
            objectName: "dialogContentScrollBar"
            visible: box.contentHeight > box.height
            x: Math.min(box.x + box.width + Math.max(0, (frame.rightPadding - width) / 2), parent.width - width)
            y: box.y
            height: box.height
        }
    }

    // The content box decides the dialog's width; a long title is cut short
    // instead of widening the dialog.
    header: Item {
        implicitHeight: frame.title.length > 0 ? titleLabel.implicitHeight : 0

        Label {
            id: titleLabel
            objectName: "dialogTitle"
            width: parent.width
            text: frame.title
            textFormat: Text.PlainText
            visible: text.length > 0
            elide: Label.ElideRight
            padding: 24
            bottomPadding: 0
            font.pixelSize: 20
        }
    }

    Overlay.modal: Item {
        Accessible.role: Accessible.Button
        Accessible.name: "Dismiss"

        ShaderEffectSource {
            id: backdropImage
            x: frame.backdropRect.x
            y: frame.backdropRect.y
            width: frame.backdropRect.width
            height: frame.backdropRect.height
            sourceItem: frame.backdrop
            visible: false
        }
        // Sigma 5 both ways; the edges repeat the border pixels instead of fading.
        GaussianBlur {
            objectName: "dialogBackdropBlur"
            x: frame.backdropRect.x
            y: frame.backdropRect.y
            width: frame.backdropRect.width
            height: frame.backdropRect.height
            source: backdropImage
            deviation: 5
            radius: 15
            samples: 31
            transparentBorder: false
            visible: frame.blurBackground && frame.backdrop !== null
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
        id: box
        objectName: "dialogContentBox"
        implicitWidth: frame.boxWidth
        implicitHeight: frame.boxHeight
        contentWidth: width
        contentHeight: holder.implicitHeight
        ScrollBar.vertical: bar
        // Over a side sheet the window would drop the box's wheel.
        PopupWheelPassage {
            area: box
            active: frame.visible
        }

        Item {
            id: holder
            width: box.width
            implicitHeight: childrenRect.height
        }
    }

    footer: Item {
        implicitHeight: actionRow.implicitHeight + 16
        implicitWidth: actionRow.implicitWidth + 24

        Row {
            id: actionRow
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: frame.actionSpacing
        }
    }
}
