import QtQuick
import QtQuick.Layouts
import Brindlewave

// The standard mode's part of the override page: the profile's added rules
// with their actions, then the card that opens the switches of the global
// rules for this profile.
ColumnLayout {
    id: section
    objectName: "addedRulesSection"

    property var model: null
    // Opens the sheet that switches global rules off for the profile; none
    // leaves the card without an effect.
    property var openGlobalRulesControl: null

    spacing: 0

    Item { implicitHeight: 24 }
    SettingsSectionHeader {
        Layout.fillWidth: true
        title: (L10n.revision, L10n.tr("addedRules"))
        actions: [ AddedRulesHeaderActions { model: section.model } ]
    }
    Item { implicitHeight: 8 }
    AddedRulesRows {
        Layout.fillWidth: true
        model: section.model
    }
    CommonCard {
        objectName: "controlGlobalRulesCard"
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        Layout.topMargin: 4
        radius: 18
        onClicked: if (typeof section.openGlobalRulesControl === "function") section.openGlobalRulesControl()
        RowLayout {
            width: parent ? parent.width : 0
            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.topMargin: 18
                Layout.bottomMargin: 18
                text: (L10n.revision, L10n.tr("controlGlobalAddedRules"))
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 14 * Style.textScale
                color: AppColors.onSurface
            }
            Text {
                Layout.rightMargin: 16
                text: "chevron_right"
                font.family: "Material Icons"
                font.pixelSize: 24
                color: AppColors.onSurfaceVariant
            }
        }
    }
}
