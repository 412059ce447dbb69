import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The rival proxy programs found running, one line each in the order given.
// The names come from the machine's process list, so they are drawn as plain
// text, untranslated. A guide leaves the list out when it has no names; an
// empty list takes no room either way.
Rectangle {
    id: list

    property var names: []

    visible: names.length > 0
    implicitHeight: visible ? row.implicitHeight + 24 : 0
    radius: 10
    color: Qt.rgba(AppColors.errorContainer.r, AppColors.errorContainer.g, AppColors.errorContainer.b, 0.4)

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 10

        Rectangle {
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            Layout.alignment: Qt.AlignTop
            radius: 11
            color: AppColors.error

            Text {
                anchors.centerIn: parent
                text: "!"
                color: AppColors.onError
                font.pixelSize: 14
                font.bold: true
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4

            Label {
                objectName: "conflictingSoftwareTitle"
                Layout.fillWidth: true
                text: "已检测到的冲突软件"
                textFormat: Text.PlainText
                font.pixelSize: 14 * Style.textScale
                font.weight: Font.DemiBold
                color: AppColors.onErrorContainer
            }
            Repeater {
                model: list.names

                Label {
                    required property var modelData
                    objectName: "conflictingSoftwareName"
                    Layout.fillWidth: true
                    text: "· " + modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13 * Style.textScale
                    color: AppColors.onErrorContainer
                }
            }
        }
    }
}
