import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// The frame both one-time TUN authorisation prompts share: a title row with
// its icon, two body lines and a smaller muted third, the password-box hint,
// then "暂不授权" and "现在授权". It answers "authorize" or "skip"; a tap
// outside or Escape does not close it, so a choice is always made with a
// button. A prompt sets title, glyph and the three lines.
CommonDialogFrame {
    id: prompt

    // A short symbol drawn in the title row's badge.
    property string glyph: "⇅"
    property string line1
    property string line2
    property string line3

    closePolicy: Popup.NoAutoClose
    maxBoxWidth: 340

    header: Item {
        implicitHeight: titleRow.implicitHeight + 24

        RowLayout {
            id: titleRow
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 24
            anchors.rightMargin: 24
            spacing: 10

            Rectangle {
                objectName: "tunPromptIcon"
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                radius: 14
                color: AppColors.primary

                Text {
                    anchors.centerIn: parent
                    text: prompt.glyph
                    color: AppColors.onPrimary
                    font.pixelSize: 16
                    font.bold: true
                }
            }
            Label {
                objectName: "dialogTitle"
                Layout.fillWidth: true
                text: prompt.title
                textFormat: Text.PlainText
                elide: Label.ElideRight
                font.pixelSize: 20
                color: AppColors.onSurface
            }
        }
    }

    ColumnLayout {
        width: parent ? parent.width : 292
        spacing: 8

        Label {
            objectName: "tunPromptLine1"
            Layout.fillWidth: true
            text: prompt.line1
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14 * Style.textScale
            color: AppColors.onSurface
        }
        Label {
            objectName: "tunPromptLine2"
            Layout.fillWidth: true
            text: prompt.line2
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14 * Style.textScale
            color: AppColors.onSurface
        }
        Label {
            objectName: "tunPromptLine3"
            Layout.fillWidth: true
            text: prompt.line3
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12 * Style.textScale
            color: AppColors.onSurfaceVariant
        }
        Rectangle {
            objectName: "tunPromptInfoBox"
            Layout.fillWidth: true
            Layout.topMargin: 4
            implicitHeight: infoRow.implicitHeight + 20
            radius: 10
            color: Qt.rgba(AppColors.primary.r, AppColors.primary.g, AppColors.primary.b, 0.10)

            RowLayout {
                id: infoRow
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                spacing: 8

                Rectangle {
                    Layout.preferredWidth: 18
                    Layout.preferredHeight: 18
                    Layout.alignment: Qt.AlignTop
                    radius: 9
                    color: "transparent"
                    border.width: 1.5
                    border.color: AppColors.primary

                    Text {
                        anchors.centerIn: parent
                        text: "i"
                        color: AppColors.primary
                        font.pixelSize: 12
                        font.bold: true
                    }
                }
                Label {
                    objectName: "tunPromptInfoText"
                    Layout.fillWidth: true
                    text: "系统会弹出一次密码框（或 Touch ID）。授权后无需重启应用。"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12 * Style.textScale
                    color: AppColors.onSurfaceVariant
                }
            }
        }
    }

    actions: [
        Button {
            objectName: "tunPromptSkip"
            text: "暂不授权"
            flat: true
            onClicked: prompt.finish("skip")
        },
        FilledActionButton {
            objectName: "tunPromptAuthorizeNow"
            text: "现在授权"
            onClicked: prompt.finish("authorize")
        }
    ]
}
