import QtQuick
import QtQuick.Controls
import Brindlewave

// The "Settings" sheet of the proxies page: how the groups are shown, sorted,
// laid out, how tall the cards are and, in the one-list view, how group
// icons are drawn. Each tap stores a copy of the style with that one field
// changed; the sheet holds nothing of its own.
Item {
    id: sheetContent
    objectName: "proxiesStyleSheet"

    property string sheetKind
    property var sheet: null
    property ProxiesPageModel pageModel: null

    implicitHeight: column.implicitHeight + 32
    implicitWidth: 360
    // A bottom sheet sizes itself from implicitHeight and leaves the height
    // to its content; the list scrolls within what the sheet gives.
    Component.onCompleted: if (sheetKind === "bottomSheet")
                               height = Qt.binding(() => parent ? parent.height : implicitHeight)

    // Re-read after every stored change.
    property int revision: 0
    Connections {
        target: sheetContent.pageModel
        function onStyleChanged() { sheetContent.revision++ }
    }
    function current(field) {
        return revision, pageModel ? pageModel.styleField(field) : ""
    }

    readonly property var sections: [
        { key: "style", field: "type", icons: true, spacing: 8,
          options: [{ value: "tab", label: "tab", glyph: "tab" }, { value: "list", label: "list", glyph: "view_list" }] },
        { key: "sort", field: "sortType", icons: true, spacing: 8,
          options: [{ value: "none", label: "defaultText", glyph: "sort" },
                    { value: "delay", label: "delay", glyph: "network_ping" },
                    { value: "name", label: "name", glyph: "sort_by_alpha" }] },
        { key: "layout", field: "layout", icons: false, spacing: 16,
          options: [{ value: "loose", label: "loose" }, { value: "standard", label: "standard" },
                    { value: "tight", label: "tight" }] },
        { key: "size", field: "cardType", icons: false, spacing: 8,
          options: [{ value: "expand", label: "expand" }, { value: "shrink", label: "shrink" },
                    { value: "min", label: "min" }] },
        { key: "iconStyle", field: "iconStyle", icons: false, spacing: 8, listOnly: true,
          options: [{ value: "none", label: "none" }, { value: "standard", label: "standard" },
                    { value: "icon", label: "onlyIcon" }] }
    ]

    Flickable {
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: 16
            y: 16
            width: sheetContent.width - 32
            spacing: 16

            Text {
                text: (L10n.revision, L10n.tr("settings"))
                textFormat: Text.PlainText
                font.pixelSize: Math.round(22 * Style.textScale)
                color: AppColors.onSurface
            }
            Repeater {
                model: sheetContent.sections
                Column {
                    id: section
                    required property var modelData
                    objectName: "styleSection_" + modelData.key
                    visible: !modelData.listOnly || sheetContent.current("type") === "list"
                    width: column.width
                    spacing: 8
                    Text {
                        text: (L10n.revision, L10n.tr(section.modelData.key))
                        textFormat: Text.PlainText
                        font.pixelSize: Math.round(14 * Style.textScale)
                        font.weight: Font.Medium
                        color: AppColors.primary
                    }
                    Flow {
                        width: parent.width
                        spacing: section.modelData.spacing
                        Repeater {
                            model: section.modelData.options
                            Loader {
                                id: option
                                required property var modelData
                                readonly property bool chosen: sheetContent.current(section.modelData.field) === modelData.value
                                sourceComponent: section.modelData.icons ? iconChip : labelChip
                                Component {
                                    id: iconChip
                                    IconLabelCard {
                                        objectName: "styleOption_" + section.modelData.field + "_" + option.modelData.value
                                        glyph: option.modelData.glyph
                                        label: (L10n.revision, L10n.tr(option.modelData.label))
                                        selected: option.chosen
                                        onClicked: sheetContent.pageModel.setStyleField(section.modelData.field, option.modelData.value)
                                    }
                                }
                                Component {
                                    id: labelChip
                                    LabelCard {
                                        objectName: "styleOption_" + section.modelData.field + "_" + option.modelData.value
                                        label: (L10n.revision, L10n.tr(option.modelData.label))
                                        selected: option.chosen
                                        onClicked: sheetContent.pageModel.setStyleField(section.modelData.field, option.modelData.value)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
