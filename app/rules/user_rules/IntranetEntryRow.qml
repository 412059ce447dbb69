import QtQuick
import QtQuick.Controls
import Brindlewave

// One suffix or range: the value in monospace (two lines at most), its
// caption, and "删除", which stays reachable however long the value is.
Rectangle {
    id: row

    property string value
    property string caption

    signal deleteRequested()

    implicitHeight: Math.max(texts.implicitHeight, deleteButton.implicitHeight) + 16
    radius: 10
    color: Qt.rgba(AppColors.primary.r, AppColors.primary.g, AppColors.primary.b, 0.06)

    Column {
        id: texts
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width - 24 - deleteButton.width - 8

        Label {
            objectName: "intranetEntryValue"
            width: parent.width
            text: row.value
            textFormat: Text.PlainText
            font.family: "monospace"
            wrapMode: Text.WrapAnywhere
            maximumLineCount: 2
            elide: Text.ElideRight
            color: AppColors.onSurface
        }
        Label {
            objectName: "intranetEntryCaption"
            width: parent.width
            text: row.caption
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 12
            color: AppColors.onSurfaceVariant
        }
    }
    Button {
        id: deleteButton
        objectName: "intranetEntryDelete"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        flat: true
        text: "\u{1F5D1} 删除"
        onClicked: row.deleteRequested()
    }
}
