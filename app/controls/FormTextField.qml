import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// A dialog's text field: an outlined box of corner radius 4 with its label
// above, a hint while empty, an optional suffix, one to `maxLines` visible
// lines, and the error line under it. `validator` maps the text to a message
// (rejected) or to nothing; `autovalidateMode` is "onUserInteraction" (after
// the first change, on every change), "onUnfocus" or "disabled".
Column {
    id: field

    property alias text: area.text
    property string label
    property string hintText
    property string suffixText
    property var validator: null
    property string autovalidateMode: "onUserInteraction"
    property int maxLines: 5
    // Enter does what the dialog's main button does instead of breaking the line.
    property bool submitOnEnter: false
    property bool urlInput: false
    property string errorText: ""
    property bool interacted: false
    property alias input: area

    signal submitted()

    // Runs the check now and shows its message; true when the text passes.
    function validate() {
        const message = typeof validator === "function" ? validator(area.text) : null
        errorText = (message === null || message === undefined) ? "" : String(message)
        return errorText.length === 0
    }

    spacing: 4
    width: parent ? parent.width : 300

    Label {
        text: field.label
        textFormat: Text.PlainText
        visible: text.length > 0
        font.pixelSize: 12
        color: field.errorText.length > 0 ? AppColors.error : AppColors.onSurfaceVariant
    }
    Rectangle {
        width: parent.width
        height: Math.min(area.implicitHeight, area.lineHeight * field.maxLines + area.topPadding + area.bottomPadding)
        radius: 4
        color: "transparent"
        border.width: area.activeFocus ? 2 : 1
        border.color: field.errorText.length > 0 ? AppColors.error
                                                 : (area.activeFocus ? AppColors.primary : AppColors.outline)

        Flickable {
            id: scroller
            anchors.fill: parent
            anchors.rightMargin: suffix.visible ? suffix.width + 12 : 0
            clip: true
            contentWidth: width
            contentHeight: area.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            interactive: contentHeight > height

            TextArea {
                id: area
                objectName: field.objectName + "Input"
                readonly property real lineHeight: font.pixelSize * 1.4
                width: scroller.width
                wrapMode: TextArea.Wrap
                textFormat: TextEdit.PlainText
                placeholderText: field.hintText
                selectByMouse: true
                leftPadding: 12
                rightPadding: 12
                topPadding: 10
                bottomPadding: 10
                background: null
                inputMethodHints: field.urlInput ? Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase : Qt.ImhNone
                onCursorRectangleChanged: {
                    if (cursorRectangle.y < scroller.contentY)
                        scroller.contentY = cursorRectangle.y
                    else if (cursorRectangle.y + cursorRectangle.height > scroller.contentY + scroller.height)
                        scroller.contentY = cursorRectangle.y + cursorRectangle.height - scroller.height
                }
                Keys.onReturnPressed: (event) => {
                    if (field.submitOnEnter) {
                        event.accepted = true
                        field.submitted()
                    } else {
                        event.accepted = false
                    }
                }
                Keys.onEnterPressed: (event) => Keys.returnPressed(event)
                onTextChanged: {
                    if (!activeFocus && !field.interacted)
                        return
                    field.interacted = true
                    if (field.autovalidateMode === "onUserInteraction")
                        field.validate()
                }
                onActiveFocusChanged: if (!activeFocus && field.autovalidateMode === "onUnfocus") field.validate()
            }
        }
        Text {
            id: suffix
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: field.suffixText
            textFormat: Text.PlainText
            visible: text.length > 0
            color: AppColors.onSurfaceVariant
            font.pixelSize: 14
        }
    }
    Label {
        objectName: field.objectName + "Error"
        width: parent.width
        text: field.errorText
        textFormat: Text.PlainText
        visible: text.length > 0
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: AppColors.error
    }
}
