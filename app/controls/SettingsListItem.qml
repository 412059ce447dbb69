import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// A settings row: optional leading icon, title, optional subtitle and a
// delegate that decides the trailing control and the tap:
//   { type: "switch", value, onChanged(bool) }            (no callback: disabled)
//   { type: "input", title, value, onChanged(text), validator, resetValue, suffix }
//   { type: "options", title, options, value, textOf(option), onChanged(option) }
//   { type: "open", title, page (Component), onClose(result) }   (the page's `result`;
//     grown out of the row on the narrow view, an extended side page titled
//     `title` otherwise)
//   { type: "radio", value, groupValue, onChanged(value) }
// Without a delegate a tap raises tapped().
ItemDelegate {
    id: row

    property string glyph
    property string titleText
    property string subtitleText
    property var delegate: null
    // Where the open delegate pushes its page: the nearest enclosing navigator
    // unless given.
    property var navigator: null

    // The dialog the row has open, if any.
    property var shownDialog: null
    // The page the row has open in place, if any.
    property var openRoute: null

    signal tapped()

    readonly property string kind: delegate ? String(delegate.type) : ""

    // Opens `component` over the window with `props`; answer(result) is called
    // once with what it closes with (undefined when dismissed).
    function openDialog(component, props, answer) {
        const shown = component.createObject(Overlay.overlay, props)
        shown.answered.connect(answer)
        shown.closed.connect(function() {
            if (row && row.shownDialog === shown)
                row.shownDialog = null
            Qt.callLater(function() { if (shown && typeof shown.destroy === "function") shown.destroy() })
        })
        shownDialog = shown
        shown.open()
        return shown
    }

    function act() {
        const d = delegate
        switch (kind) {
        case "switch":
            if (typeof d.onChanged === "function")
                d.onChanged(!d.value)
            return
        case "input":
            return openDialog(inputDialog, {
                title: d.title || "", value: d.value || "", validator: d.validator || null,
                resetValue: d.resetValue, suffixText: d.suffix || "", autovalidateMode: "onUserInteraction"
            }, result => { if (result !== undefined && typeof d.onChanged === "function") d.onChanged(result) })
        case "options":
            return openDialog(optionsDialog, {
                title: d.title || "", options: d.options || [], value: d.value,
                textOf: d.textOf || (o => String(o))
            }, result => { if (result !== undefined && typeof d.onChanged === "function") d.onChanged(result.value) })
        case "open": {
            // Outside the narrow view the page opens as an extended side page
            // under the delegate's title (pushed onto the sheet's stack when
            // the row itself lies in a side sheet).
            if (!Sheets.isMobile(row)) {
                let shown = null
                let frame = null
                shown = Sheets.showExtendPage(extendFrame, row, {}, () => {
                    if (frame && typeof d.onClose === "function")
                        d.onClose(frame.pageResult)
                })
                frame = shown ? (shown.body !== undefined ? shown.body : shown) : null
                if (frame) {
                    frame.title = d.title || row.titleText
                    frame.page = d.page
                }
                return shown
            }
            // On the narrow view the page grows out of the row.
            if (openRoute)
                return openRoute
            const stack = navigator || Sheets.navigatorOf(row)
            if (!stack)
                return
            const route = stack.push(openRouteComponent, { popupView: { anchor: row, openContent: d.page },
                                                            navigator: stack }, StackView.Immediate)
            if (!route)
                return
            openRoute = route
            route.finished.connect(result => {
                if (row && row.openRoute === route)
                    row.openRoute = null
                if (typeof d.onClose === "function")
                    d.onClose(result)
            })
            route.start()
            return route
        }
        case "radio":
            if (typeof d.onChanged === "function")
                d.onChanged(d.value)
            return
        default:
            tapped()
        }
    }

    objectName: "settingsListItem"
    width: parent ? parent.width : implicitWidth
    enabled: kind !== "switch" || typeof delegate.onChanged === "function"
    onClicked: act()

    contentItem: RowLayout {
        spacing: 16

        Text {
            visible: row.glyph.length > 0
            text: row.glyph
            font.family: "Material Icons"
            font.pixelSize: 24
            color: AppColors.onSurfaceVariant
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "settingsTitle"
                Layout.fillWidth: true
                text: row.titleText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppColors.onSurface
                font.pixelSize: Math.round(16 * Style.textScale)
            }
            Text {
                objectName: "settingsSubtitle"
                Layout.fillWidth: true
                visible: text.length > 0
                text: row.subtitleText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppColors.onSurfaceVariant
                font.pixelSize: Math.round(14 * Style.textScale)
            }
        }
        Switch {
            objectName: "settingsSwitch"
            visible: row.kind === "switch"
            checked: row.kind === "switch" && row.delegate.value === true
            enabled: row.enabled
            onToggled: { checked = Qt.binding(() => row.kind === "switch" && row.delegate.value === true); row.act() }
        }
        RadioButton {
            objectName: "settingsRadio"
            visible: row.kind === "radio"
            checked: row.kind === "radio" && row.delegate.value === row.delegate.groupValue
            onClicked: row.act()
        }
        Text {
            visible: row.kind === "open"
            text: "chevron_right"
            font.family: "Material Icons"
            font.pixelSize: 24
            color: AppColors.onSurfaceVariant
        }
    }

    Component { id: inputDialog; InputDialog {} }
    Component { id: optionsDialog; OptionsDialog {} }

    Component {
        id: extendFrame
        Item {
            objectName: "extendPageFrame"
            property string sheetKind
            property var sheet
            property string title
            property Component page: null
            readonly property var pageResult: pageLoader.item ? pageLoader.item.result : undefined
            // A page with its own title bar keeps it; the frame's title would
            // only say the same again above it.
            readonly property bool pageTitled: pageLoader.item !== null && typeof pageLoader.item.title === "string"
                                               && pageLoader.item.title !== ""

            Text {
                id: frameTitle
                objectName: "extendPageTitle"
                x: 16
                width: parent.width - 32
                visible: !parent.pageTitled
                height: visible ? 56 : 0
                verticalAlignment: Text.AlignVCenter
                text: parent.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Math.round(20 * Style.textScale)
                color: AppColors.onSurface
            }
            Loader {
                id: pageLoader
                anchors.top: frameTitle.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                sourceComponent: parent.page
            }
        }
    }
    Component { id: openRouteComponent; AnchoredPopupRoute {} }
}
