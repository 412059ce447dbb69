import QtQuick
import QtQuick.Controls
import Brindlewave

// The global added rules: the reorderable list with its actions, or the
// empty state. Back clears a selection before it leaves.
TitledPage {
    id: page
    objectName: "globalAddedRulesPage"

    property var model: null
    property string sheetKind
    property var sheet: null

    title: (L10n.revision, L10n.tr("addedRules"))
    scrollBody: flick

    function interceptBack() {
        return model !== null && model.handleBack()
    }

    actions: [
        AddedRulesHeaderActions { model: page.model },
        Item { implicitWidth: 8; implicitHeight: 1 }
    ]

    Flickable {
        id: flick
        objectName: "globalAddedRulesList"
        anchors.fill: parent
        visible: page.model !== null && page.model.count > 0
        contentHeight: rows.implicitHeight + 32
        interactive: rows.dragFrom < 0
        clip: true
        ScrollBar.vertical: CommonScrollBar {}
        AddedRulesRows {
            id: rows
            y: 16
            width: flick.width
            model: page.model
        }
    }
    EmptyStateView {
        objectName: "globalAddedRulesEmpty"
        anchors.fill: parent
        visible: page.model !== null && page.model.count === 0
        label: (L10n.revision, L10n.text("nullTip", L10n.tr("rule")))
    }
}
