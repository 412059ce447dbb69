pragma Singleton
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Qt5Compat.GraphicalEffects
import Brindlewave

// Secondary content in the form that suits the window: a full page on the
// nearest navigator, a side sheet (wide view) or a bottom sheet (narrow view).
// The narrow view is the same rule as isMobileViewProvider: a window at most
// 600 wide.
//
// `content` is a Component whose item may declare `sheetKind` ("page",
// "sideSheet" or "bottomSheet") and `sheet`; it closes with a value through
// `sheet.finish(value)`. `done(result)` is called once, with undefined when
// the content was dismissed.
QtObject {
    id: sheets

    readonly property real sideSheetWidth: 360
    readonly property int snackBarMs: 4000

    // The sheets and dialogs open now, so that a change of account can close
    // them whoever opened them.
    property var openPopups: []
    function track(popup) {
        if (openPopups.indexOf(popup) < 0)
            openPopups = openPopups.concat([popup])
    }
    function untrack(popup) {
        openPopups = openPopups.filter(p => p !== popup)
    }
    // Closes every sheet and dialog (each answers as if dismissed), top first.
    function closeAll() {
        const open = openPopups.slice().reverse()
        openPopups = []
        for (const p of open) {
            try {
                if (p && typeof p.close === "function")
                    p.close()
            } catch (e) {
                // Gone with its page already.
            }
        }
        if (snackBar)
            snackBar.close()
    }

    function isMobile(context) {
        const root = PageText.windowContentOf(context)
        return root !== null && root.width <= 600
    }
    function navigatorOf(context) {
        for (let p = context; p; p = p.parent)
            if (typeof p.push === "function" && p.depth !== undefined)
                return p
        return null
    }
    // The route that opened `context` in place from a row, when it lies
    // between `context` and its navigator; otherwise null.
    function enclosingRoute(context) {
        for (let p = context; p; p = p.parent) {
            if (typeof p.closeWithPageResult === "function")
                return p
            if (typeof p.push === "function" && p.depth !== undefined)
                return null
        }
        return null
    }
    // The item on a navigator's stack that holds `context` (it may be that
    // item itself), or null.
    function stackItemOf(context) {
        for (let p = context; p && p.parent; p = p.parent)
            if (typeof p.parent.push === "function" && p.parent.depth !== undefined)
                return p
        return null
    }
    // Whether `page` has a way back: it was opened in place from a row, or it
    // is (or lies in) a page pushed over another on a navigator.
    function canLeave(page) {
        if (enclosingRoute(page) !== null)
            return true
        if (page.StackView.view !== null && page.StackView.index > 0)
            return true
        const item = stackItemOf(page)
        return item !== null && typeof item.parent.closeSheet === "function" && item.StackView.index > 0
    }
    // Leaves the page `page` (or the page that holds it): a page opened in
    // place closes its route, handing on its result; a pushed page is popped,
    // and the first page of a side sheet closes the sheet.
    function leavePage(page) {
        const route = enclosingRoute(page)
        if (route) {
            route.closeWithPageResult()
            return true
        }
        const item = stackItemOf(page)
        if (!item)
            return false
        const stack = item.parent
        if (item.StackView.index <= 0) {
            if (typeof stack.closeSheet !== "function")
                return false
            stack.closeSheet()
            return true
        }
        if (stack.currentItem === item)
            stack.pop()
        else
            stack.pop(stack.get(item.StackView.index - 1))
        return true
    }
    function answer(done, result) {
        if (typeof done === "function")
            done(result)
    }

    // Always a full page on the nearest navigator.
    function showAdaptiveSheet(content, context, done) {
        const stack = navigatorOf(context)
        if (!stack) {
            answer(done, undefined)
            return null
        }
        let result = undefined
        let page = null
        const handle = {
            finish: function(value) {
                result = value
                if (page && stack.currentItem === page)
                    stack.pop()
            }
        }
        page = stack.push(content, { sheetKind: "page", sheet: handle })
        if (!page) {
            answer(done, undefined)
            return null
        }
        page.StackView.removed.connect(() => answer(done, result))
        return page
    }

    // The page stack of the side sheet that holds `context`, or null.
    function sheetStackOf(context) {
        const stack = navigatorOf(context)
        return stack && typeof stack.closeSheet === "function" ? stack : null
    }

    // props: { width, blur (default on), forcePage, routeFlag }
    // Inside a side sheet the page goes onto the sheet's own stack, so it
    // opens and closes as a pushed page does in the narrow window.
    function showExtendPage(content, context, props, done) {
        const p = props || {}
        if (p.forcePage === true || isMobile(context) || sheetStackOf(context) !== null)
            return showAdaptiveSheet(content, context, done)
        return openSide(content, context, p, done)
    }

    // props: { width, blur (default on), routeFlag }
    function showSheet(content, context, props, done) {
        const p = props || {}
        if (isMobile(context))
            return openPopup("bottomSheet", content, context, p, done)
        return openSide(content, context, p, done)
    }

    // What the barrier blurs: the window's content without the overlay that
    // holds the sheet, which a picture of itself would draw black.
    function backdropOf(root) {
        const overlay = root.Overlay.overlay
        for (let i = 0; i < root.children.length; ++i)
            if (root.children[i] !== overlay)
                return root.children[i]
        return null
    }
    function openSide(content, context, props, done) {
        return openPopup("sideSheet", content, context, props, done)
    }
    function openPopup(kind, content, context, props, done) {
        const root = PageText.windowContentOf(context)
        if (!root) {
            answer(done, undefined)
            return null
        }
        // Under the app's view, not the bare window, so the sheet takes the
        // view's Material theme and colours as a page on the stack does.
        const view = backdropOf(root)
        const shown = sheetFrame.createObject(view || root, {
            kind: kind,
            maxWidth: typeof props.width === "number" ? props.width : sideSheetWidth,
            blur: kind === "sideSheet" && props.blur !== false,
            backdrop: view,
            routeFlag: props.routeFlag === true
        })
        const handle = { finish: function(value) { shown.finish(value) } }
        const item = shown.side ? shown.pages.push(content, { sheetKind: kind, sheet: handle }, StackView.Immediate)
                                : content.createObject(shown.holder, { sheetKind: kind, sheet: handle })
        shown.body = item
        shown.answered.connect(result => answer(done, result))
        shown.closed.connect(() => {
            untrack(shown)
            Qt.callLater(() => { if (shown && typeof shown.destroy === "function") shown.destroy() })
        })
        track(shown)
        shown.open()
        return shown
    }

    // Shows `text` for 4 s in a floating bar, while `context` is still shown
    // in a window; otherwise does nothing.
    property var snackBar: null
    function showAppSnackBar(text, context) {
        return showSnackBar(text, context, snackBarMs)
    }
    // The same bar for ms milliseconds.
    function showSnackBar(text, context, ms) {
        const root = PageText.windowContentOf(context)
        if (!root || !context.visible)
            return null
        if (snackBar)
            snackBar.close()
        snackBar = snack.createObject(root, { text: text, interval: ms, sheet: topSheet() })
        snackBar.open()
        return snackBar
    }
    // The sheet on top, whose controls a snack bar must leave free.
    function topSheet() {
        for (let i = openPopups.length - 1; i >= 0; --i) {
            const p = openPopups[i]
            if (p && p.side !== undefined && p.visible)
                return p
        }
        return null
    }

    property Component snack: Component {
        Popup {
            id: bar
            objectName: "appSnackBar"
            property string text
            property int interval
            // An open sheet keeps its part of the window: the bar lies beside
            // a side sheet and above a bottom sheet, never over their buttons.
            property QtObject sheet: null
            readonly property bool besideSheet: sheet !== null && sheet.visible && sheet.side
            readonly property bool aboveSheet: sheet !== null && sheet.visible && !sheet.side
            readonly property real freeWidth: besideSheet ? Math.min(sheet.x, parent.width) : parent.width
            readonly property real freeHeight: aboveSheet ? Math.min(sheet.y, parent.height) : parent.height
            x: (freeWidth - width) / 2
            y: Math.max(8, freeHeight - height - 16)
            width: Math.max(0, Math.min(freeWidth - 32, Math.max(240, label.implicitWidth + 32)))
            padding: 14
            closePolicy: Popup.NoAutoClose
            background: Rectangle { radius: 4; color: AppColors.inverseSurface }
            contentItem: Text {
                id: label
                objectName: "appSnackBarText"
                readonly property int shownForMs: bar.interval
                text: bar.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppColors.onInverseSurface
                font.pixelSize: 14
            }
            Timer { running: bar.visible; interval: bar.interval; onTriggered: bar.close() }
            onClosed: Qt.callLater(() => bar.destroy())
        }
    }

    // The modal frame of a side or bottom sheet: a tap outside or Escape
    // dismisses it (answering undefined); finish(value) closes it with a
    // value. With `blur` the backdrop is blurred 5 both ways behind the barrier.
    // A side sheet holds a page stack: pages opened from it are pushed there,
    // and Escape leaves the top one before it closes the sheet.
    property Component sheetFrame: Component {
        Popup {
            id: sheet

            objectName: kind
            // A popup's controls take their style from the popup, and a popup
            // that sets none hands them Material's defaults: the sheet carries
            // the view's own.
            Material.theme: backdrop ? backdrop.Material.theme : Material.Light
            Material.accent: backdrop ? backdrop.Material.accent : AppColors.primary
            Material.background: backdrop ? backdrop.Material.background : AppColors.surface
            property string kind: "sideSheet"
            readonly property bool side: kind === "sideSheet"
            property real maxWidth: 360
            property bool blur: true
            property Item backdrop: null
            // Accepted from callers and kept; nothing reads it on this platform.
            property bool routeFlag: false
            property Item body: null
            readonly property alias holder: holder
            readonly property alias pages: pages
            property bool settled: false

            signal answered(var result)

            function finish(value) {
                if (settled)
                    return
                settled = true
                answered(value)
                close()
            }
            Component.onDestruction: sheets.untrack(sheet)

            modal: true
            dim: true
            focus: true
            padding: 0
            // Escape is the holder's: it may only leave the top page.
            closePolicy: Popup.CloseOnPressOutside
            onClosed: {
                // The pages pushed over the first answer their openers too.
                while (pages.depth > 1)
                    pages.pop(StackView.Immediate)
                if (!settled) {
                    settled = true
                    answered(undefined)
                }
            }

            // The slide: 0 closed, 1 open, through Cubic(0, 0, 0, 1); a side
            // sheet comes in from the right edge, a bottom sheet from below.
            property real progress: 0
            readonly property real value: PopupMotion.sideSheetCurve(progress)
            enter: Transition { NumberAnimation { property: "progress"; from: 0; to: 1; duration: 300 } }
            exit: Transition { NumberAnimation { property: "progress"; to: 0; duration: 250 } }
            clip: true
            // The route's label: none on Apple's systems, as they name none.
            readonly property string routeLabel: Qt.platform.os === "osx" || Qt.platform.os === "ios" ? "" : "Dialog"

            // The barrier's clip insets: the panel's height at the bottom. Kept
            // only when they differ, and reported once per change of size
            // rather than once per frame of the slide.
            property var clipDetails: ({ left: 0, top: 0, right: 0, bottom: 0 })
            property size reportedSize: Qt.size(0, 0)
            property int sizeReports: 0
            function childSizeChanged(w, h) {
                if (w === reportedSize.width && h === reportedSize.height)
                    return false
                reportedSize = Qt.size(w, h)
                sizeReports += 1
                return storeClipDetails({ left: 0, top: 0, right: 0, bottom: h })
            }
            function storeClipDetails(insets) {
                const c = clipDetails
                if (c.left === insets.left && c.top === insets.top && c.right === insets.right
                        && c.bottom === insets.bottom)
                    return false
                clipDetails = insets
                return true
            }
            // Width and height settle together before the size is told.
            function reportSize() { childSizeChanged(width, height) }
            onWidthChanged: if (side) Qt.callLater(reportSize)
            onHeightChanged: if (side) Qt.callLater(reportSize)

            background: Rectangle { color: AppColors.surface }
            contentItem: Item {
                id: holder
                objectName: sheet.side ? "SideSheet child" : "bottomSheetChild"
                Accessible.role: Accessible.Dialog
                Accessible.name: sheet.routeLabel
                focus: true
                Keys.onEscapePressed: event => {
                    event.accepted = true
                    const top = pages.depth > 1 ? pages.currentItem : null
                    if (!top)
                        sheet.close()
                    else if (typeof top.requestBack === "function")
                        top.requestBack()
                    else
                        sheets.leavePage(top)
                }

                StackView {
                    id: pages
                    objectName: "sheetPages"
                    anchors.fill: parent
                    visible: sheet.side
                    focus: true
                    function closeSheet() { sheet.close() }
                }
            }
            onBodyChanged: if (body && !sheet.side) body.width = Qt.binding(() => holder.width)
            // The popup has no parent while it is being built.
            readonly property real parentWidth: parent ? parent.width : 0
            readonly property real parentHeight: parent ? parent.height : 0
            x: side ? PopupMotion.sideSheetX(parentWidth, width, value) : 0
            y: side ? 0 : parentHeight - height * value
            width: side ? Math.min(maxWidth, parentWidth) : parentWidth
            height: side ? parentHeight : Math.min(parentHeight * 0.9, Math.max(120, body ? body.implicitHeight : 0))

            Overlay.modal: Item {
                objectName: "sheetBarrier"
                Accessible.role: Accessible.Button
                Accessible.name: "Dismiss"
                ShaderEffectSource {
                    id: picture
                    anchors.fill: parent
                    sourceItem: sheet.backdrop
                    visible: false
                }
                GaussianBlur {
                    anchors.fill: parent
                    source: picture
                    deviation: 5
                    radius: 15
                    samples: 31
                    transparentBorder: false
                    visible: sheet.blur && sheet.backdrop !== null
                }
                Rectangle {
                    anchors.fill: parent
                    color: Qt.rgba(0, 0, 0, 0.32)
                }
            }
        }
    }
}
