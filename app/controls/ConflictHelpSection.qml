import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// A titled card of the conflict guide; the content is whatever the guide
// puts inside it.
Rectangle {
    id: section

    property string title
    default property alias content: body.data

    implicitHeight: column.implicitHeight + 32
    radius: 12
    color: AppColors.surfaceVariant

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 10

        Label {
            objectName: "conflictHelpTitle"
            Layout.fillWidth: true
            text: section.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 15 * Style.textScale
            font.weight: Font.DemiBold
            color: AppColors.onSurface
        }
        ColumnLayout {
            id: body
            Layout.fillWidth: true
            spacing: 8
        }
    }
}
