import QtQuick
import QtQuick.Layouts
import Brindlewave

// A settings section's title (label style, weight 600, muted) with its
// actions at the end.
Item {
    id: header
    objectName: "settingsSectionHeader"

    property string title
    property alias actions: actionRow.data
    property real leftInset: 16
    property real rightInset: 16
    property real topInset: 8
    property real bottomInset: 4

    implicitHeight: row.implicitHeight + topInset + bottomInset
    implicitWidth: row.implicitWidth + leftInset + rightInset

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: header.leftInset
        anchors.rightMargin: header.rightInset
        anchors.topMargin: header.topInset
        anchors.bottomMargin: header.bottomInset
        Text {
            objectName: "sectionTitle"
            Layout.fillWidth: true
            text: header.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 12 * Style.textScale
            font.weight: 600
            color: Qt.rgba(AppColors.onSurfaceVariant.r, AppColors.onSurfaceVariant.g, AppColors.onSurfaceVariant.b, 0.8)
        }
        Row {
            id: actionRow
            spacing: 4
        }
    }
}
