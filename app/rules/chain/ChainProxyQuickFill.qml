import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// The quick-fill card over its form (`form`, a ChainProxyQuickFillModel): a
// vendor's one-line address, recognised into a small form the user checks,
// then written as node YAML into the page's paste editor.
Rectangle {
    id: card

    objectName: "chainProxyQuickFill"
    Material.accent: AppColors.primary
    property QtObject form: null
    // The line field's "从剪贴板" button; the page runs the paste action.
    signal pasteRequested()

    readonly property bool expanded: form !== null && form.expanded
    readonly property bool httpChosen: form !== null && form.protocol === "http"

    implicitHeight: body.implicitHeight + 32
    radius: 14
    color: AppColors.surface
    border.width: 1
    border.color: AppColors.outlineVariant

    ColumnLayout {
        id: body
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 16 }
        spacing: 10

        RowLayout {
            spacing: 8
            Text {
                text: "bolt"
                font.family: "Material Icons"
                font.pixelSize: 20
                color: AppColors.primary
            }
            Label {
                Layout.fillWidth: true
                text: "SOCKS5 / HTTP 快捷填写"
                textFormat: Text.PlainText
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: AppColors.onSurface
            }
        }

        Label {
            Layout.fillWidth: true
            text: "供应商给的一行地址可以直接粘在这里,识别后核对再填入下方。不用这个也行 —— 直接在下面写 YAML 完全等价。"
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: AppColors.onSurfaceVariant
        }

        TextField {
            id: lineField
            objectName: "quickFillLine"
            Layout.fillWidth: true
            text: card.form ? card.form.line : ""
            placeholderText: "socks5://用户名:密码@1.2.3.4:1080\n或 1.2.3.4:1080:用户名:密码"
            font.family: "JetBrainsMono"
            font.pixelSize: 12
            selectByMouse: true
            rightPadding: 44
            onTextEdited: if (card.form) card.form.line = text
            onAccepted: if (card.form) card.form.smartParseExitLine()

            AppIconButton {
                objectName: "quickFillPaste"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                glyph: "content_paste"
                ToolTip.visible: hovered
                ToolTip.text: "从剪贴板"
                onClicked: card.pasteRequested()
            }
        }

        RowLayout {
            spacing: 8
            Button {
                objectName: "quickFillRecognise"
                text: "智能识别"
                onClicked: if (card.form) card.form.smartParseExitLine()
            }
            Button {
                objectName: "quickFillToggle"
                flat: true
                text: card.expanded ? "收起" : "手动填写"
                onClicked: if (card.form) card.form.toggleExpanded()
            }
        }

        Label {
            objectName: "quickFillStatus"
            Layout.fillWidth: true
            visible: card.form !== null && card.form.hasStatus
            text: card.form ? card.form.status : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: card.form && card.form.statusIsError ? AppColors.error : AppColors.primary
        }

        ColumnLayout {
            objectName: "quickFillForm"
            Layout.fillWidth: true
            visible: card.expanded
            spacing: 8

            RowLayout {
                spacing: 8
                RadioButton {
                    objectName: "quickFillSocks5"
                    text: "SOCKS5"
                    checked: card.form !== null && card.form.protocol === "socks5"
                    onClicked: card.form.protocol = "socks5"
                }
                RadioButton {
                    objectName: "quickFillHttp"
                    text: "HTTP"
                    checked: card.httpChosen
                    onClicked: card.form.protocol = "http"
                }
                Item { Layout.fillWidth: true }
                Label {
                    visible: card.httpChosen
                    text: "TLS"
                    color: AppColors.onSurface
                }
                Switch {
                    objectName: "quickFillTls"
                    visible: card.httpChosen
                    checked: card.form !== null && card.form.tls
                    onToggled: card.form.tls = checked
                }
            }

            Row {
                id: addressRow
                Layout.fillWidth: true
                spacing: 8
                readonly property real share: (width - spacing) / 4
                TextField {
                    objectName: "quickFillHost"
                    width: addressRow.share * 3
                    placeholderText: "主机"
                    text: card.form ? card.form.host : ""
                    selectByMouse: true
                    onTextEdited: card.form.host = text
                }
                TextField {
                    objectName: "quickFillPort"
                    width: addressRow.share
                    placeholderText: "端口"
                    inputMethodHints: Qt.ImhDigitsOnly
                    text: card.form ? card.form.port : ""
                    selectByMouse: true
                    onTextEdited: card.form.port = text
                }
            }

            Row {
                id: credentialRow
                Layout.fillWidth: true
                spacing: 8
                readonly property real half: (width - spacing) / 2
                TextField {
                    objectName: "quickFillUsername"
                    width: credentialRow.half
                    placeholderText: "用户名(可选)"
                    text: card.form ? card.form.username : ""
                    selectByMouse: true
                    onTextEdited: card.form.username = text
                }
                TextField {
                    objectName: "quickFillPassword"
                    width: credentialRow.half
                    placeholderText: "密码(可选)"
                    text: card.form ? card.form.password : ""
                    selectByMouse: true
                    onTextEdited: card.form.password = text
                }
            }

            Button {
                objectName: "quickFillFill"
                Layout.fillWidth: true
                text: "填入下方"
                contentItem: Text {
                    text: "填入下方"
                    color: AppColors.onPrimary
                    font.pixelSize: 14
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
                background: Rectangle {
                    implicitHeight: 40
                    radius: 20
                    color: AppColors.primary
                    opacity: parent.down ? 0.85 : 1
                }
                onClicked: card.form.fillYamlFromQuickForm()
            }
        }
    }
}
