import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// Switches single global rules off for one profile: one card per global rule
// with a check box, ticked while the rule applies to the profile.
TitledPage {
    id: page
    objectName: "globalRulesSheet"

    // The profile's OverrideSectionsModel.
    property var model: null
    property string sheetKind
    property var sheet: null
    readonly property var rules: model ? model.globalRules : []

    title: (L10n.revision, L10n.tr("editGlobalRules"))
    scrollBody: flick

    Flickable {
        id: flick
        objectName: "globalRulesSheetList"
        anchors.fill: parent
        visible: page.rules.length > 0
        contentHeight: column.implicitHeight + 32
        clip: true
        ScrollBar.vertical: CommonScrollBar {}
        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: flick.width - 32
            spacing: 8
            Repeater {
                model: page.rules
                delegate: CommonCard {
                    id: card
                    required property var modelData
                    required property int index
                    objectName: "globalRule_" + index
                    Layout.fillWidth: true
                    radius: 14
                    onClicked: page.model.setRuleEnabled(modelData.id, !modelData.enabled)
                    RowLayout {
                        width: parent ? parent.width : 0
                        CheckBox {
                            objectName: "globalRuleCheck_" + card.index
                            checked: card.modelData.enabled
                            onClicked: {
                                page.model.setRuleEnabled(card.modelData.id, checked)
                                checked = Qt.binding(() => card.modelData.enabled)
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            Layout.rightMargin: 16
                            text: card.modelData.value
                            textFormat: Text.PlainText
                            wrapMode: Text.WrapAnywhere
                            font.family: "monospace"
                            font.pixelSize: 13 * Style.textScale
                            color: AppColors.onSurface
                        }
                    }
                }
            }
        }
    }
    EmptyStateView {
        anchors.fill: parent
        visible: page.rules.length === 0
        label: (L10n.revision, L10n.text("nullTip", L10n.tr("rule")))
    }
}
