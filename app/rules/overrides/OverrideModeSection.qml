import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The mode chooser of a profile's override page: two cards, "Standard" and
// "Script", the current one selected, and the current mode's description.
// Pressing a card stores its mode, the selected one included.
ColumnLayout {
    id: section
    objectName: "overrideModeSection"

    property string profileId
    property var pageModel: null
    property var openScriptsPage: null
    readonly property var model: pageModel ? pageModel.sections : null
    readonly property string mode: model ? model.mode : "standard"

    spacing: 0

    SettingsSectionHeader { Layout.fillWidth: true; title: (L10n.revision, L10n.tr("overrideMode")) }
    Flickable {
        Layout.fillWidth: true
        implicitHeight: cards.implicitHeight
        contentWidth: cards.implicitWidth + 32
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        RowLayout {
            id: cards
            x: 16
            spacing: 16
            Repeater {
                model: [
                    { value: "standard", glyph: "tune" },
                    { value: "script", glyph: "code" }
                ]
                delegate: CommonCard {
                    required property var modelData
                    objectName: "overrideMode_" + modelData.value
                    type: "plain"
                    radius: 18
                    selected: section.mode === modelData.value
                    onClicked: if (section.model) section.model.chooseMode(modelData.value)
                    Row {
                        padding: 16
                        spacing: 8
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.glyph
                            font.family: "Material Icons"
                            font.pixelSize: 20
                            color: AppColors.onSurface
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: (L10n.revision, L10n.tr(modelData.value))
                            textFormat: Text.PlainText
                            font.pixelSize: 14 * Style.textScale
                            color: AppColors.onSurface
                        }
                    }
                }
            }
        }
    }
    Text {
        objectName: "overrideModeDescription"
        Layout.fillWidth: true
        Layout.topMargin: 12
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        text: (L10n.revision, L10n.tr(section.mode === "script" ? "scriptModeDesc" : "standardModeDesc"))
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12 * Style.textScale
        color: AppColors.onSurfaceVariant
    }
}
