import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The script chooser of a profile in script mode: one card per script with a
// radio mark, then the way to the scripts page. Tapping the selected script
// again leaves the profile with none.
ColumnLayout {
    id: section
    objectName: "overrideScriptSection"

    property string profileId
    property var pageModel: null
    property var openScriptsPage: null
    readonly property var model: pageModel ? pageModel.sections : null

    spacing: 0

    Item { implicitHeight: 24 }
    SettingsSectionHeader { Layout.fillWidth: true; title: (L10n.revision, L10n.tr("overrideScript")) }
    Item { implicitHeight: 8 }
    Repeater {
        model: section.model ? section.model.scripts : []
        delegate: CommonCard {
            id: card
            required property var modelData
            required property int index
            readonly property bool chosen: section.model !== null && section.model.scriptId === modelData.id
            objectName: "overrideScript_" + index
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 8
            radius: 18
            onClicked: section.model.chooseScript(modelData.id)
            RowLayout {
                width: parent ? parent.width : 0
                RadioButton {
                    objectName: "overrideScriptMark_" + card.index
                    Layout.leftMargin: 8
                    autoExclusive: false
                    checked: card.chosen
                    onClicked: {
                        section.model.chooseScript(card.modelData.id)
                        checked = Qt.binding(() => card.chosen)
                    }
                }
                Text {
                    Layout.fillWidth: true
                    Layout.rightMargin: 16
                    text: card.modelData.label
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 14 * Style.textScale
                    color: AppColors.onSurface
                }
            }
        }
    }
    CommonCard {
        objectName: "goToConfigureScript"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        radius: 18
        onClicked: if (typeof section.openScriptsPage === "function") section.openScriptsPage()
        RowLayout {
            width: parent ? parent.width : 0
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.topMargin: 18
                Layout.bottomMargin: 18
                text: (L10n.revision, L10n.tr("goToConfigureScript"))
                textFormat: Text.PlainText
                font.pixelSize: 14 * Style.textScale
                color: AppColors.onSurface
            }
            Text {
                Layout.rightMargin: 16
                text: "arrow_forward"
                font.family: "Material Icons"
                font.pixelSize: 24
                color: AppColors.onSurfaceVariant
            }
        }
    }
}
