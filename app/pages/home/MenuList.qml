import QtQuick
import QtQuick.Controls
import Brindlewave

// A menu's scrolling list: optional section headers and settings rows with
// dividers between the rows of a section. rows: [{ key, title, subtitle,
// glyph, delegate, onTap, header, coreRow, component }]; an entry with
// `header` starts a section; one with `coreRow` is that core or network
// settings row (over `home`), which brings its own texts and control; one
// with `component` shows that row view instead.
Flickable {
    id: list

    property var rows: []
    property var home: null

    objectName: "menuList"
    contentWidth: width
    contentHeight: column.height + 16
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: CommonScrollBar {}

    Column {
        id: column
        width: list.width

        Repeater {
            model: list.rows
            delegate: Column {
                id: entry
                required property var modelData
                required property int index
                readonly property bool isHeader: modelData.header !== undefined
                readonly property bool followsRow: index > 0 && list.rows[index - 1].header === undefined
                width: column.width

                SettingsSectionHeader {
                    objectName: "menuHeader_" + (entry.isHeader ? entry.modelData.header : "")
                    visible: entry.isHeader
                    width: entry.width
                    height: visible ? implicitHeight : 0
                    title: entry.isHeader ? entry.modelData.title : ""
                    topInset: 8 * Style.textScale
                    bottomInset: 2 * Style.textScale
                }
                Rectangle {
                    objectName: "sectionDivider"
                    visible: !entry.isHeader && entry.followsRow
                    x: 16
                    width: entry.width - 32
                    height: visible ? 1 : 0
                    color: AppColors.outlineVariant
                }
                Loader {
                    active: !entry.isHeader && entry.modelData.coreRow !== undefined
                    visible: active
                    width: entry.width
                    sourceComponent: CoreSettingListItem {
                        home: list.home
                        row: entry.modelData.coreRow
                        rowObjectName: "menuRow_" + (entry.modelData.key || "")
                        onTapped: if (typeof entry.modelData.onTap === "function") entry.modelData.onTap()
                    }
                }
                Loader {
                    active: entry.modelData.component !== undefined
                    visible: active
                    width: entry.width
                    sourceComponent: entry.modelData.component
                }
                SettingsListItem {
                    visible: !entry.isHeader && entry.modelData.coreRow === undefined
                             && entry.modelData.component === undefined
                    height: visible ? implicitHeight : 0
                    objectName: entry.modelData.coreRow === undefined ? "menuRow_" + (entry.modelData.key || "") : ""
                    width: entry.width
                    glyph: entry.modelData.glyph || ""
                    titleText: entry.modelData.title || ""
                    subtitleText: entry.modelData.subtitle || ""
                    delegate: entry.modelData.delegate || null
                    onTapped: if (typeof entry.modelData.onTap === "function") entry.modelData.onTap()
                }
            }
        }
    }
}
