import QtQuick
import QtQuick.Controls
import Brindlewave

// What a switch card's sheet holds: the sheet's frame under the card's title,
// over the card's option rows.
SheetFrame {
    id: sheetBody
    objectName: "switchCardSheet"

    property Component rows: null

    width: parent ? parent.width : 360

    Loader {
        objectName: "switchCardSheetRows"
        width: sheetBody.width
        sourceComponent: sheetBody.rows
    }
}
