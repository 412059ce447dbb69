import QtQuick
import QtQuick.Controls
import Brindlewave

// One row of a reorderable grouped list: the first row rounds its top
// corners (24), the last its bottom ones, every row but the last has a
// divider indented 14. The trailing check box shows and toggles the
// selection; in selection mode a tap toggles it too, otherwise a tap opens the
// row. The copy drawn while dragging is a pill that takes no taps.
Item {
    id: row
    objectName: "groupedSelectableRow"

    property string title
    property string subtitle
    property bool selectionMode: false
    property bool selected: false
    property bool isFirst: false
    property bool isLast: false
    property bool isDragCopy: false

    signal selectToggled()
    signal opened()

    implicitHeight: Math.max(56, texts.implicitHeight + 20)
    implicitWidth: 300

    // Rounds only the requested corners: a full rounded box, with square
    // patches over the corners that stay square.
    Item {
        id: shape
        anchors.fill: parent
        readonly property real r: row.isDragCopy ? height / 2 : 24
        readonly property color fill: row.selected ? AppColors.secondaryContainer : AppColors.surfaceVariant
        Rectangle {
            anchors.fill: parent
            radius: row.isDragCopy || row.isFirst || row.isLast ? shape.r : 0
            color: shape.fill
            antialiasing: true
        }
        Rectangle {
            visible: !row.isDragCopy && !row.isFirst && row.isLast
            anchors.left: parent.left; anchors.right: parent.right; anchors.top: parent.top
            height: Math.min(parent.height / 2, shape.r)
            color: shape.fill
        }
        Rectangle {
            visible: !row.isDragCopy && row.isFirst && !row.isLast
            anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
            height: Math.min(parent.height / 2, shape.r)
            color: shape.fill
        }
    }
    MouseArea {
        objectName: "groupedRowTap"
        anchors.fill: parent
        enabled: !row.isDragCopy
        onClicked: row.selectionMode ? row.selectToggled() : row.opened()
    }
    Column {
        id: texts
        anchors.left: parent.left
        anchors.leftMargin: 20
        anchors.right: check.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        Text {
            objectName: "groupedRowTitle"
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 15 * Style.textScale
            color: AppColors.onSurface
        }
        Text {
            width: parent.width
            visible: text.length > 0
            text: row.subtitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 13 * Style.textScale
            color: AppColors.onSurfaceVariant
        }
    }
    BorderlessCheckBox {
        id: check
        objectName: "groupedRowCheck"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        enabled: !row.isDragCopy
        checked: row.selected
        onToggled: { checked = Qt.binding(() => row.selected); row.selectToggled() }
    }
    Rectangle {
        visible: !row.isLast && !row.isDragCopy
        anchors.left: parent.left; anchors.right: parent.right
        anchors.leftMargin: 14; anchors.rightMargin: 14
        anchors.bottom: parent.bottom
        height: 1
        color: AppColors.outlineVariant
    }
}
