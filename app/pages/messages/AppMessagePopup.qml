import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// The forced message's dialog: the level's icon, the title and a close
// button, the content as selectable plain text, "知道了" and, for a web link,
// the action. The buttons and Escape close through the model, which writes
// the shown mark first; a tap outside closes the dialog itself and the model
// writes the mark then. Whatever closes it, the model hears when it is gone.
CommonDialogFrame {
    id: dialog
    objectName: "appMessagePopup"

    property QtObject model: null

    maxBoxWidth: 432
    maxBoxHeight: 320
    blurBackground: false
    closePolicy: Popup.CloseOnPressOutside

    onOpened: contentItem.forceActiveFocus()
    onClosed: if (model) model.popped()

    Connections {
        target: dialog.model
        function onCloseRequested(reason) { dialog.finish(reason) }
    }

    Shortcut {
        sequence: "Esc"
        enabled: dialog.visible
        onActivated: if (dialog.model) dialog.model.dismiss("")
    }

    header: RowLayout {
        spacing: 10
        Item { implicitWidth: 14 }
        MessageLevelIcon {
            objectName: "appMessagePopupIcon"
            Layout.topMargin: 18
            level: dialog.model ? dialog.model.level : ""
            bare: true
        }
        Label {
            objectName: "appMessagePopupTitle"
            Layout.fillWidth: true
            Layout.topMargin: 18
            text: dialog.model ? dialog.model.title : ""
            textFormat: Text.PlainText
            elide: Label.ElideRight
            font.pixelSize: 18
            font.weight: 600
        }
        AppIconButton {
            objectName: "appMessagePopupClose"
            Layout.topMargin: 10
            Layout.rightMargin: 8
            glyph: "close"
            ToolTip.visible: hovered
            ToolTip.text: "关闭"
            onClicked: if (dialog.model) dialog.model.dismiss("")
        }
    }

    TextEdit {
        objectName: "appMessagePopupContent"
        width: parent ? parent.width : 384
        text: dialog.model ? dialog.model.content : ""
        textFormat: TextEdit.PlainText
        readOnly: true
        selectByMouse: true
        wrapMode: TextEdit.Wrap
        color: AppColors.onSurface
        selectionColor: AppColors.primaryContainer
        selectedTextColor: AppColors.onPrimaryContainer
        font.pixelSize: 14 * Style.textScale
    }

    actions: [
        Button {
            objectName: "appMessagePopupAck"
            text: "知道了"
            flat: true
            onClicked: if (dialog.model) dialog.model.dismiss("")
        },
        Button {
            objectName: "appMessagePopupAction"
            visible: dialog.model !== null && dialog.model.hasAction
            highlighted: true
            Material.background: AppColors.primary
            text: dialog.model ? dialog.model.actionLabel : ""
            icon.source: ""
            contentItem: Row {
                spacing: 6
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "open_in_new"
                    font.family: "Material Icons"
                    font.pixelSize: 18
                    color: AppColors.onPrimary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: dialog.model ? dialog.model.actionLabel : ""
                    textFormat: Text.PlainText
                    color: AppColors.onPrimary
                    font.pixelSize: 14
                    font.weight: 500
                }
            }
            onClicked: if (dialog.model) dialog.model.runAction()
        }
    ]
}
