import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The labelled rows of one connection or request: the label at the start,
// the value at the end, right-aligned and wrapping; the chains as chips.
// Every value can be selected and copied.
ListView {
    id: view
    objectName: "connectionDetailView"

    // { key, value, traffic, amount, speed, chips } per row.
    property var rows: []

    function amount(n) { return PageText.formatTrafficPair(Math.max(0, Number(n))) }
    function valueText(row) {
        if (!row.traffic)
            return row.value
        let text = amount(row.amount)
        if (row.speed !== undefined && row.speed !== null)
            text += " · " + amount(row.speed) + "/s"
        return text
    }

    clip: true
    topMargin: 12
    bottomMargin: 12
    boundsBehavior: Flickable.StopAtBounds
    model: rows
    ScrollBar.vertical: CommonScrollBar { objectName: "connectionDetailScrollBar" }

    delegate: Item {
        id: line
        required property var modelData
        required property int index
        readonly property bool chainsRow: modelData.key === "proxyChains"
        objectName: "detailRow_" + modelData.key
        width: view.width
        implicitHeight: Math.max(48, content.implicitHeight + 16)
        height: implicitHeight

        RowLayout {
            id: content
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: line.chainsRow ? 20 : 16

            TextEdit {
                objectName: "detailLabel_" + line.modelData.key
                Layout.alignment: Qt.AlignTop
                text: (L10n.revision, L10n.tr(line.modelData.key))
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                font.pixelSize: Math.round(16 * Style.textScale)
                color: AppColors.onSurface
            }
            TextEdit {
                id: value
                objectName: "detailValue_" + line.modelData.key
                visible: !line.chainsRow
                Layout.fillWidth: true
                text: view.valueText(line.modelData)
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                horizontalAlignment: TextEdit.AlignRight
                readOnly: true
                selectByMouse: true
                persistentSelection: true
                font.pixelSize: Math.round(14 * Style.textScale)
                color: AppColors.onSurfaceVariant

                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: copyMenu.popup()
                }
                Menu {
                    id: copyMenu
                    MenuItem {
                        objectName: "detailCopy_" + line.modelData.key
                        text: (L10n.revision, L10n.tr("copy"))
                        onTriggered: {
                            if (value.selectedText.length === 0)
                                value.selectAll()
                            value.copy()
                        }
                    }
                }
            }
            Flow {
                objectName: "detailChips"
                visible: line.chainsRow
                Layout.fillWidth: true
                layoutDirection: Qt.RightToLeft
                spacing: 8
                // Laid out from the end, so the entries are handed in reversed
                // to read in their order.
                Repeater {
                    model: line.chainsRow ? line.modelData.chips.slice().reverse() : []
                    delegate: AbstractButton {
                        required property string modelData
                        required property int index
                        objectName: "detailChip_" + modelData
                        padding: 8
                        topPadding: 6
                        bottomPadding: 6
                        background: Rectangle {
                            radius: 8
                            color: "transparent"
                            border.color: AppColors.outlineVariant
                        }
                        contentItem: Text {
                            text: modelData
                            textFormat: Text.PlainText
                            font.pixelSize: Math.round(12 * Style.textScale)
                            color: AppColors.onSurfaceVariant
                        }
                    }
                }
            }
        }
    }
}
