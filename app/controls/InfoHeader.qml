import QtQuick
import QtQuick.Layouts
import Brindlewave

// A card's header: an optional icon, the title (two lines at most) and the
// trailing actions. With actions the row is as high as a small title line plus
// 32 times f, and gets 8 times min(f, 1) more room above and below, where f
// grows half as fast as the text scale.
Item {
    id: header
    objectName: "infoHeader"

    property string title
    property string glyph
    property alias actions: actionRow.data
    property real leftInset: 16
    property real rightInset: 16
    property real topInset: 0
    property real bottomInset: 0
    readonly property real factor: 1 + (Style.textScale - 1) / 2
    readonly property bool hasActions: actionRow.children.length > 0
    readonly property real extraInset: hasActions ? 8 * Math.min(factor, 1) : 0

    implicitHeight: row.implicitHeight + topInset + bottomInset + 2 * extraInset
    implicitWidth: row.implicitWidth + leftInset + rightInset

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: header.leftInset
        anchors.rightMargin: header.rightInset
        anchors.topMargin: header.topInset + header.extraInset
        anchors.bottomMargin: header.bottomInset + header.extraInset
        spacing: 0

        Text {
            visible: header.glyph.length > 0
            text: header.glyph
            font.family: "Material Icons"
            font.pixelSize: 20 * Style.textScale
            color: AppColors.onSurfaceVariant
            Layout.rightMargin: 8
        }
        Text {
            id: titleText
            objectName: "infoHeaderTitle"
            Layout.fillWidth: true
            text: header.title
            textFormat: Text.PlainText
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            font.pixelSize: 16 * Style.textScale
            font.weight: Font.Medium
            color: AppColors.onSurfaceVariant
        }
        Item {
            visible: header.hasActions
            implicitWidth: actionRow.implicitWidth
            implicitHeight: PageText.titleSmallHeight(Style.textScale) + 32 * header.factor
            Row {
                id: actionRow
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
            }
        }
    }
}
