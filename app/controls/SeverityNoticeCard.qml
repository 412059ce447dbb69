import QtQuick
import QtQuick.Layouts
import Brindlewave

// A notice in a tinted, bordered box by its level: 2 in the error colours, 1
// in the tertiary ones, anything else neutral with a primary icon.
Rectangle {
    id: notice
    objectName: "severityNoticeCard"

    property int level: 0
    property string glyph
    property string title
    property string body
    readonly property color foreground: level === 2 ? AppColors.error : level === 1 ? AppColors.tertiary : AppColors.primary
    function withAlpha(c, a) { return Qt.rgba(c.r, c.g, c.b, a) }

    implicitWidth: 320
    implicitHeight: row.implicitHeight + 24
    radius: 10
    color: level === 2 ? withAlpha(AppColors.errorContainer, 0.35)
         : level === 1 ? withAlpha(AppColors.tertiaryContainer, 0.35)
         : withAlpha(AppColors.surfaceVariant, 0.55)
    border.width: 1
    border.color: level === 2 ? withAlpha(AppColors.error, 0.5)
                : level === 1 ? withAlpha(AppColors.tertiary, 0.4)
                : withAlpha(AppColors.outlineVariant, 0.5)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10
        Text {
            Layout.alignment: Qt.AlignTop
            text: notice.glyph
            font.family: "Material Icons"
            font.pixelSize: 20
            color: notice.foreground
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                objectName: "noticeTitle"
                Layout.fillWidth: true
                text: notice.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14 * Style.textScale
                font.weight: 600
                color: notice.foreground
            }
            Text {
                objectName: "noticeBody"
                Layout.fillWidth: true
                text: notice.body
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                lineHeight: 1.45
                font.pixelSize: 12 * Style.textScale
                color: notice.withAlpha(AppColors.onSurface, 0.85)
            }
        }
    }
}
