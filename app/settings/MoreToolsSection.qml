import QtQuick
import Brindlewave

// The pages the current layout leaves out of its navigation bar, under
// "More"; nothing at all (no room either) when there are none. rows:
// [{label, icon, title, subtitle, divider}]; pageFor(label) gives the page a
// row opens.
Column {
    id: section

    property var rows: []
    property var pageFor: null

    objectName: "toolsMoreSection"
    visible: rows.length > 0
    height: visible ? implicitHeight : 0

    SettingsSectionHeader {
        width: section.width
        title: (L10n.revision, L10n.tr("more"))
        topInset: 8 * Style.textScale
        bottomInset: 2 * Style.textScale
    }
    Repeater {
        model: section.rows
        delegate: Column {
            id: entry
            required property var modelData
            width: section.width

            SettingsListItem {
                objectName: "toolsMore_" + entry.modelData.label
                width: entry.width
                glyph: ({ requests: "view_timeline", connections: "ballot", resources: "storage",
                          logs: "description" })[entry.modelData.label] || "apps"
                titleText: entry.modelData.title
                subtitleText: entry.modelData.subtitle
                delegate: ({ type: "open", title: entry.modelData.title,
                             page: section.pageFor ? section.pageFor(entry.modelData.label) : null })
            }
            Rectangle {
                objectName: "toolsMoreDivider_" + entry.modelData.label
                visible: entry.modelData.divider === true
                x: 16
                width: entry.width - 32
                height: visible ? 1 : 0
                color: AppColors.outlineVariant
            }
        }
    }
}
