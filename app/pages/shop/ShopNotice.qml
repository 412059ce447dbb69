import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// One notice of the shop's header: a tinted box with its title, message, the
// comparison link where it has one, and a close button.
Rectangle {
    id: box

    property var notice: ({})
    property color tint: "#D32F2F"
    signal compareClicked()
    signal closeClicked()

    objectName: "shopNotice_" + (notice.key || "")
    radius: 10
    color: Qt.alpha(tint, 0.08)
    border.color: Qt.alpha(tint, 0.4)
    implicitHeight: row.implicitHeight + 20

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8
        Text {
            text: "campaign"
            font.family: "Material Icons"
            font.pixelSize: 20
            color: box.tint
            Layout.alignment: Qt.AlignTop
        }
        ColumnLayout {
            spacing: 4
            Layout.fillWidth: true
            Label {
                text: box.notice.title || ""
                font.bold: true
                color: box.tint
            }
            Label {
                visible: text !== ""
                text: box.notice.message || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: AppColors.onSurface
                Layout.fillWidth: true
            }
            Label {
                objectName: "shopNoticeCompare"
                visible: box.notice.compare === true
                text: "查看套餐对比"
                font.underline: true
                font.pixelSize: 13
                color: box.tint
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: box.compareClicked()
                }
            }
        }
        AppIconButton {
            objectName: "shopNoticeClose"
            glyph: "close"
            Layout.alignment: Qt.AlignTop
            onClicked: box.closeClicked()
        }
    }
}
