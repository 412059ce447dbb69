import QtQuick
import QtQuick.Controls
import Brindlewave

// Stands for a page the tools page opens before its screen is built: the
// page's title above a short note.
TitledPage {
    id: page

    property string pageTitle
    property var home: null
    property var result

    objectName: "toolsPlaceholder"
    title: pageTitle

    Label {
        objectName: "toolsPlaceholderText"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: page.pageTitle
        font.pixelSize: Math.round(20 * Style.textScale)
        color: AppColors.onSurfaceVariant
    }
}
