import QtQuick
import QtQuick.Controls
import Brindlewave

// The frame inside a sheet or a sheet-like page: a title bar with the title
// and the actions over the body, laid out for how it is shown (`type`:
// "page", "sideSheet" or "bottomSheet"; the sheets hand it `sheetKind`).
// A side sheet without actions always gets a close button.
Item {
    id: frame
    objectName: "sheetFrame"

    // Given by Sheets when the frame is the sheet's content.
    property string sheetKind: "page"
    property var sheet: null

    property string type: sheetKind
    property string title
    property list<Item> actions
    default property alias body: bodyHolder.data
    // The system's own interface at the window's bottom; none on a desktop.
    property real bottomViewPadding: 0

    readonly property bool isBottom: type === "bottomSheet"
    readonly property bool closeButtonShown: type === "sideSheet" && actions.length === 0
    // A way back out where the route can be left: a page, or a side sheet
    // whose actions leave no close button.
    readonly property bool leadingShown: type === "page" ? Sheets.canLeave(frame)
                                                         : type === "sideSheet" && actions.length > 0
    readonly property bool centreTitle: isBottom && actions.length === 0

    onActionsChanged: {
        for (let i = 0; i < actions.length; ++i)
            actions[i].parent = actionRow
    }
    Component.onCompleted: actionsChanged()

    function close() {
        if (sheet && typeof sheet.finish === "function")
            sheet.finish(undefined)
        else
            Sheets.leavePage(frame)
    }

    implicitWidth: 360
    implicitHeight: isBottom ? bottomColumn.implicitHeight : 56 + bodyHolder.childrenRect.height

    Rectangle { anchors.fill: parent; color: AppColors.surface }

    Item {
        id: titleBar
        objectName: "sheetTitleBar"
        parent: frame.isBottom ? barSlot : scaffoldBar
        width: parent ? parent.width : 0
        height: 56

        AppIconButton {
            id: leading
            objectName: "sheetBackButton"
            visible: frame.leadingShown
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            glyph: "arrow_back"
            onClicked: frame.close()
        }
        Text {
            objectName: "sheetTitle"
            anchors.verticalCenter: parent.verticalCenter
            x: frame.centreTitle ? (parent.width - width) / 2 : leading.visible ? leading.x + leading.width + 8 : 16
            width: frame.centreTitle ? Math.min(implicitWidth, parent.width - 32)
                                     : Math.max(0, actionRow.x - x - 8)
            horizontalAlignment: frame.centreTitle ? Text.AlignHCenter : Text.AlignLeft
            text: frame.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Math.round(20 * Style.textScale)
            color: AppColors.onSurface
        }
        // The actions, 4 apart and 8 from the edge.
        Row {
            id: actionRow
            objectName: "sheetActions"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            AppIconButton {
                objectName: "sheetCloseButton"
                visible: frame.closeButtonShown
                glyph: "close"
                onClicked: frame.close()
            }
        }
    }

    // Page and side sheet: the titled page frame with this bar.
    TitledPageScaffold {
        id: scaffold
        visible: !frame.isBottom
        anchors.fill: parent
        title: frame.title
        appBar: Item { id: scaffoldBar; width: scaffold.width; height: 56 }
        Item { id: pageBodySlot; anchors.fill: parent }
    }

    // Bottom sheet: handle, bar inset by 8, body, the bottom padding.
    Column {
        id: bottomColumn
        visible: frame.isBottom
        width: frame.width
        Item {
            width: parent.width
            height: 16 + 4
            Rectangle {
                objectName: "sheetDragHandle"
                y: 16
                anchors.horizontalCenter: parent.horizontalCenter
                width: 32
                height: 4
                radius: 2
                color: AppColors.onSurfaceVariant
            }
        }
        Item {
            id: barSlot
            x: 8
            width: parent.width - 16
            height: 56
        }
        Item {
            id: bottomBodySlot
            width: parent.width
            height: frame.isBottom ? bodyHolder.childrenRect.height : 0
        }
        Item { objectName: "sheetBottomPadding"; width: 1; height: frame.bottomViewPadding }
    }

    Item {
        id: bodyHolder
        objectName: "sheetBody"
        parent: frame.isBottom ? bottomBodySlot : pageBodySlot
        width: parent ? parent.width : 0
        height: frame.isBottom ? childrenRect.height : (parent ? parent.height : 0)
    }
}
