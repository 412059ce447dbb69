import QtQuick
import QtQuick.Layouts
import Brindlewave

// Which lines are ready for the new account, in a tinted box. model is a
// WelcomePlanModel.
Rectangle {
    id: notice
    objectName: "lineReadyNotice"

    property QtObject model

    implicitHeight: row.implicitHeight + 24
    radius: 12
    color: Qt.rgba(AppColors.primary.r, AppColors.primary.g, AppColors.primary.b, 0.08)

    RowLayout {
        id: row
        x: 14
        y: 12
        width: notice.width - 28
        spacing: 10
        Text {
            Layout.alignment: Qt.AlignTop
            text: "\ue1e2"
            font.family: "Material Icons"
            font.pixelSize: 20
            color: AppColors.primary
        }
        Text {
            objectName: "lineReadyText"
            Layout.fillWidth: true
            text: notice.model ? notice.model.lineReadyText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13 * Style.textScale
            color: AppColors.onSurface
        }
    }
}
