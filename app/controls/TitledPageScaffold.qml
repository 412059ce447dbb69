import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// The frame of the full pages: a 56-high title bar (or the page's own
// `appBar`) with the title and the page's actions, an optional search mode in
// which the title becomes a search field, a loading bar along the bar's
// bottom edge, removable keyword chips, the body, and a floating button that
// steps aside while the user scrolls down.
//
// `searchState` is a plain object { onSearch: function(text), autoAddSearch:
// bool }; the scaffold adds `query` itself while the field is shown (the empty
// text: the typed text lives in the field, never in the state).
FocusScope {
    id: scaffold

    objectName: "titledPageScaffold"

    property string title
    property bool isLoading: false
    property var searchState: null
    property Item appBar: null
    property Item floatingActionButton: null
    // The body's scrolling view, whose user scrolls move the floating button.
    property Flickable scrollBody: null
    property color backgroundColor: AppColors.surface
    // The shown keywords, after every build of the row (once its frame is drawn).
    signal keywordsUpdate(var keywords)
    property bool resizeToAvoidBottomInset: true
    // While set, the bar's back button does not leave the page.
    property bool leaveBlocked: false
    default property alias body: bodyHolder.data
    property alias actions: pageActions.data

    // The scaffold's own state.
    property var appBarSearchState: searchState
    property bool loading: isLoading
    property bool fabVisible: true
    property var keywords: []
    readonly property bool isSearching: appBarSearchState !== null && appBarSearchState !== undefined
                                        && appBarSearchState.query !== undefined && appBarSearchState.query !== null
    readonly property alias searchText: searchField.text

    function copySearch(state, query) {
        if (state === null || state === undefined)
            return null
        const copy = { onSearch: state.onSearch, autoAddSearch: state.autoAddSearch }
        if (query !== undefined)
            copy.query = query
        return copy
    }
    function sameSearch(a, b) {
        if (a === b)
            return true
        if (!a || !b)
            return false
        return a.onSearch === b.onSearch && a.autoAddSearch === b.autoAddSearch && a.query === b.query
    }
    function callOnSearch(text) {
        if (appBarSearchState && typeof appBarSearchState.onSearch === "function")
            appBarSearchState.onSearch(text)
    }

    // update: current search state (or null) -> the next one (or null).
    function updateAppBarState(update) {
        const next = update(appBarSearchState)
        appBarSearchState = next === undefined ? null : next
    }
    function exitSearch() {
        if (!isSearching)
            return
        searchField.text = ""
        callOnSearch("")
        updateAppBarState(state => copySearch(state))
    }
    function addKeyword(keyword) {
        if (keywords.indexOf(keyword) >= 0)
            return
        keywords = keywords.concat([keyword])
    }
    function removeKeyword(keyword) {
        const at = keywords.indexOf(keyword)
        if (at < 0)
            return
        const next = keywords.slice()
        next.splice(at, 1)
        keywords = next
    }
    function openSearch() {
        updateAppBarState(state => copySearch(state, ""))
        searchField.forceActiveFocus()
    }
    function clearSearch() {
        if (searchField.text.length > 0) {
            searchField.text = ""
            callOnSearch("")
        } else {
            updateAppBarState(state => copySearch(state))
        }
    }
    // The page's navigator asks this before it pops the page: while searching
    // the back request only leaves the search.
    function interceptBack() {
        if (!isSearching)
            return false
        exitSearch()
        return true
    }

    // A new search state from the page closes an open search without a call,
    // keeping the field's text for the next opening.
    property var givenSearchState: null
    onSearchStateChanged: {
        if (!sameSearch(searchState, givenSearchState)) {
            givenSearchState = searchState
            appBarSearchState = copySearch(searchState)
        }
    }
    onIsLoadingChanged: loading = isLoading
    Component.onCompleted: {
        if (appBar)
            appBar.parent = customBar
        if (floatingActionButton)
            floatingActionButton.parent = fabHolder
        givenSearchState = searchState
        appBarSearchState = copySearch(searchState)
        keywordsPending = true
    }

    // Keywords reach the page after the frame that shows them.
    property bool keywordsPending: false
    onKeywordsChanged: keywordsPending = true
    onKeywordsPendingChanged: if (keywordsPending && Window.window) Window.window.update()
    Connections {
        target: scaffold.Window.window
        enabled: scaffold.keywordsPending
        function onFrameSwapped() {
            scaffold.keywordsPending = false
            scaffold.keywordsUpdate(scaffold.keywords.slice())
        }
    }

    property real lastContentY: 0
    Connections {
        target: scaffold.scrollBody
        function onContentYChanged() {
            const body = scaffold.scrollBody
            const delta = body.contentY - scaffold.lastContentY
            scaffold.lastContentY = body.contentY
            if (!(body.moving || body.dragging || body.flicking) || delta === 0)
                return
            scaffold.fabVisible = delta < 0
        }
    }
    onScrollBodyChanged: lastContentY = scrollBody ? scrollBody.contentY : 0

    Rectangle {
        anchors.fill: parent
        color: scaffold.backgroundColor
    }

    Item {
        id: barHolder
        objectName: "titleBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: scaffold.appBar ? scaffold.appBar.height : 56

        // The page's own bar, used unchanged in place of the built-in one.
        Item {
            id: customBar
            anchors.fill: parent
        }

        Rectangle {
            id: builtInBar
            objectName: "builtInTitleBar"
            anchors.fill: parent
            visible: scaffold.appBar === null
            readonly property color iconColor: scaffold.isSearching ? "#9E9E9E" : AppColors.onSurfaceVariant
            color: scaffold.isSearching ? (AppColors.dark ? "#212121" : "#FFFFFF") : AppColors.surface

            AppIconButton {
                id: leading
                objectName: scaffold.isSearching ? "exitSearchButton" : "backButton"
                anchors.left: parent.left
                anchors.leftMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                readonly property bool canPop: Sheets.canLeave(scaffold)
                visible: scaffold.isSearching || canPop
                glyph: "arrow_back"
                flipped: scaffold.isSearching && Qt.application.layoutDirection === Qt.RightToLeft
                iconColor: builtInBar.iconColor
                onClicked: {
                    if (scaffold.isSearching)
                        scaffold.exitSearch()
                    else if (!scaffold.interceptBack() && !scaffold.leaveBlocked)
                        Sheets.leavePage(scaffold)
                }
            }
            Text {
                objectName: "scaffoldTitle"
                anchors.left: leading.visible ? leading.right : parent.left
                anchors.leftMargin: leading.visible ? 8 : 16
                anchors.right: actionRow.left
                anchors.verticalCenter: parent.verticalCenter
                visible: !scaffold.isSearching
                text: scaffold.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Math.round(22 * Style.textScale)
                color: AppColors.onSurface
            }
            TextField {
                id: searchField
                objectName: "searchField"
                anchors.left: leading.right
                anchors.leftMargin: 8
                anchors.right: actionRow.left
                anchors.verticalCenter: parent.verticalCenter
                visible: scaffold.isSearching
                placeholderText: (L10n.revision, L10n.tr("search"))
                placeholderTextColor: "#9E9E9E"
                font.pixelSize: Math.round(22 * Style.textScale)
                color: AppColors.onSurface
                background: null
                selectByMouse: true
                onTextEdited: scaffold.callOnSearch(text)
            }
            // The actions, 4 apart and 8 from the edge.
            Row {
                id: actionRow
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4

                AppIconButton {
                    objectName: "searchButton"
                    visible: !scaffold.isSearching && scaffold.appBarSearchState !== null
                             && scaffold.searchState !== null && scaffold.searchState.autoAddSearch === true
                    glyph: "search"
                    iconColor: builtInBar.iconColor
                    onClicked: scaffold.openSearch()
                }
                Row {
                    id: pageActions
                    visible: !scaffold.isSearching
                    spacing: 4
                }
                AppIconButton {
                    objectName: "clearSearchButton"
                    visible: scaffold.isSearching
                    glyph: "clear"
                    iconColor: builtInBar.iconColor
                    onClicked: scaffold.clearSearch()
                }
            }
        }
        ProgressBar {
            objectName: "loadingBar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            indeterminate: true
            visible: scaffold.loading
            z: 1
        }
    }

    Flow {
        id: chips
        objectName: "keywordRow"
        anchors.top: barHolder.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: scaffold.keywords.length > 0 ? 8 : 0
        spacing: 8
        visible: scaffold.keywords.length > 0

        Repeater {
            model: scaffold.keywords

            Rectangle {
                id: chip
                required property string modelData
                objectName: "keywordChip_" + modelData
                height: 32
                width: chipRow.implicitWidth + 20
                radius: 8
                color: "transparent"
                border.color: AppColors.outline

                Row {
                    id: chipRow
                    anchors.centerIn: parent
                    spacing: 4
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: chip.modelData
                        textFormat: Text.PlainText
                        color: AppColors.onSurfaceVariant
                        font.pixelSize: 14
                    }
                    AbstractButton {
                        objectName: "keywordDelete_" + chip.modelData
                        anchors.verticalCenter: parent.verticalCenter
                        implicitWidth: 18
                        implicitHeight: 18
                        Accessible.name: "delete " + chip.modelData
                        contentItem: Text {
                            text: "cancel"
                            font.family: "Material Icons"
                            font.pixelSize: 18
                            color: AppColors.onSurfaceVariant
                        }
                        onClicked: scaffold.removeKeyword(chip.modelData)
                    }
                }
            }
        }
    }

    Item {
        id: bodyHolder
        objectName: "scaffoldBody"
        anchors.top: chips.visible ? chips.bottom : barHolder.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: scaffold.resizeToAvoidBottomInset && Qt.inputMethod.visible
                              ? Qt.inputMethod.keyboardRectangle.height : 0
        clip: true
    }

    Item {
        id: fabHolder
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: scaffold.floatingActionButton ? scaffold.floatingActionButton.width : 0
        height: scaffold.floatingActionButton ? scaffold.floatingActionButton.height : 0
    }
    onAppBarChanged: if (appBar) appBar.parent = customBar
    onFloatingActionButtonChanged: if (floatingActionButton) floatingActionButton.parent = fabHolder
    Binding {
        target: scaffold.floatingActionButton
        property: "labelShown"
        value: scaffold.fabVisible
        when: scaffold.floatingActionButton !== null && scaffold.floatingActionButton.labelShown !== undefined
    }
}
