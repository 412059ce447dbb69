import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// The frame of a TUN authorisation prompt: the title row with its icon, two
// body lines and a muted third, the info box about the system's password
// prompt, and "暂不授权" / "现在授权". Only the buttons close it; they answer
// "skip" and "authorize".
CommonDialogFrame {
    id: frame

    property string glyph: "system_update_alt"
    property string heading: ""
    property string line1: ""
    property string line2: ""
    property string line3: ""

    closePolicy: Popup.NoAutoClose
    maxBoxWidth: 340

    ColumnLayout {
        width: parent ? parent.width : 300
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Text {
                text: frame.glyph
                font.family: "Material Icons"
                font.pixelSize: 26
                color: AppColors.primary
            }
            Label {
                objectName: "promptTitle"
                Layout.fillWidth: true
                text: frame.heading
                wrapMode: Text.Wrap
                font.pixelSize: 20 * Style.textScale
                color: AppColors.onSurface
            }
        }
        Label {
            Layout.fillWidth: true
            text: frame.line1
            wrapMode: Text.Wrap
            font.pixelSize: 14 * Style.textScale
            color: AppColors.onSurface
        }
        Label {
            Layout.fillWidth: true
            text: frame.line2
            wrapMode: Text.Wrap
            font.pixelSize: 14 * Style.textScale
            color: AppColors.onSurface
        }
        Label {
            Layout.fillWidth: true
            text: frame.line3
            wrapMode: Text.Wrap
            font.pixelSize: 12 * Style.textScale
            color: AppColors.onSurfaceVariant
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: info.implicitHeight + 20
            radius: 8
            color: Qt.rgba(AppColors.primary.r, AppColors.primary.g, AppColors.primary.b, 0.10)
            RowLayout {
                id: info
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.margins: 10
                spacing: 8
                Text {
                    Layout.alignment: Qt.AlignTop
                    text: "info"
                    font.family: "Material Icons"
                    font.pixelSize: 18
                    color: AppColors.primary
                }
                Label {
                    Layout.fillWidth: true
                    text: "系统会弹出一次密码框（或 Touch ID）。授权后无需重启应用。"
                    wrapMode: Text.Wrap
                    font.pixelSize: 12 * Style.textScale
                    color: AppColors.onSurfaceVariant
                }
            }
        }
    }

    actions: [
        Button {
            objectName: "promptSkip"
            flat: true
            text: "暂不授权"
            onClicked: frame.finish("skip")
        },
        FilledActionButton {
            objectName: "promptAuthorize"
            text: "现在授权"
            onClicked: frame.finish("authorize")
        }
    ]
}
