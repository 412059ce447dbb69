import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// The error box of the sign-in pages: the message centred in the error
// colour inside a tinted box; the login page adds its diagnostic code and
// tools below through `extra`.
Rectangle {
    id: box
    objectName: "signInErrorBox"

    property string text
    default property alias extra: extraColumn.data

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 24
    radius: 8
    color: Qt.rgba(AppColors.error.r, AppColors.error.g, AppColors.error.b, 0.08)
    border.color: Qt.rgba(AppColors.error.r, AppColors.error.g, AppColors.error.b, 0.3)

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 12
        spacing: 6

        Label {
            objectName: "errorText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: box.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: AppColors.error
        }
        ColumnLayout {
            id: extraColumn
            Layout.fillWidth: true
            spacing: 6
        }
    }
}
