import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// A radio and its label, bold while the row's value is the group's. A tap
// anywhere on the row raises chosen(value).
ItemDelegate {
    id: row
    objectName: "radioOptionRow"

    property string label
    property var value
    property var groupValue
    readonly property bool isChosen: value === groupValue

    signal chosen(var value)

    topPadding: 4
    bottomPadding: 4
    leftPadding: 0
    rightPadding: 8
    background: Rectangle {
        radius: 8
        color: row.pressed || row.hovered ? Qt.rgba(AppColors.onSurface.r, AppColors.onSurface.g, AppColors.onSurface.b, 0.08) : "transparent"
    }
    onClicked: chosen(value)

    contentItem: RowLayout {
        spacing: 0
        RadioButton {
            objectName: "radioOptionButton"
            checked: row.isChosen
            onClicked: {
                checked = Qt.binding(() => row.isChosen)
                if (row.value !== undefined && row.value !== null)
                    row.chosen(row.value)
            }
        }
        Text {
            objectName: "radioOptionLabel"
            Layout.fillWidth: true
            text: row.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 14 * Style.textScale
            font.weight: row.isChosen ? 600 : 400
            color: AppColors.onSurface
        }
    }
}
