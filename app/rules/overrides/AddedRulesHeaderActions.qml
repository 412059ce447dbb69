import QtQuick
import QtQuick.Layouts
import Brindlewave

// The actions above an added-rules list: "Add" while nothing is selected;
// with a selection, delete and "Select all".
RowLayout {
    id: actions
    objectName: "addedRulesActions"

    property var model: null
    readonly property bool selecting: model !== null && model.selecting

    spacing: 4

    AppIconButton {
        objectName: "deleteRulesButton"
        visible: actions.selecting
        glyph: "delete"
        iconColor: AppColors.onSecondaryContainer
        background: Rectangle { radius: 20; color: AppColors.secondaryContainer }
        onClicked: actions.model.deleteSelected()
    }
    OverridePillButton {
        objectName: actions.selecting ? "selectAllRulesButton" : "addRuleButton"
        filled: actions.selecting
        text: (L10n.revision, L10n.tr(actions.selecting ? "selectAll" : "add"))
        onClicked: actions.selecting ? actions.model.toggleAllSelected() : actions.model.editRule("")
    }
}
