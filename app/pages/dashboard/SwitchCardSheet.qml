import QtQuick
import QtQuick.Controls
import Brindlewave

// What a switch card's sheet holds: its title and the card's option rows.
Column {
    id: sheetBody
    objectName: "switchCardSheet"

    property string sheetKind
    property var sheet: null
    property string title
    property Component rows: null

    width: parent ? parent.width : 360
    bottomPadding: 16

    Item {
        width: sheetBody.width
        height: 56
        Text {
            objectName: "switchCardSheetTitle"
            anchors.verticalCenter: parent.verticalCenter
            x: 16
            width: parent.width - 72
            text: sheetBody.title
            elide: Text.ElideRight
            font.pixelSize: 20 * Style.textScale
            color: AppColors.onSurface
        }
        AppIconButton {
            objectName: "switchCardSheetClose"
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            glyph: "close"
            onClicked: if (sheetBody.sheet) sheetBody.sheet.finish(undefined)
        }
    }
    Loader {
        objectName: "switchCardSheetRows"
        width: sheetBody.width
        sourceComponent: sheetBody.rows
    }
}
