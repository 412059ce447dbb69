import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// The find bar over the code editor: the search field with its match-case and
// pattern switches, the result count, previous, next and close. Narrow, the
// result row sits above the search row.
Rectangle {
    id: panel
    objectName: "codeFindPanel"

    required property CodeFindController find
    property bool narrow: false
    property alias searchField: field
    signal moveTo(int start, int length)

    height: (narrow ? 104 : 52) + 8
    visible: find.active
    color: AppColors.surfaceVariant
    radius: 8

    function moveToCurrent() {
        if (find.currentIndex >= 0)
            moveTo(find.currentStart, find.currentLength)
    }

    component Toggle: Button {
        property bool on: false
        implicitWidth: 28
        implicitHeight: 28
        padding: 0
        flat: !on
        highlighted: on
        font.pixelSize: 12
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 4
        columns: panel.narrow ? 1 : 3
        rowSpacing: 4
        columnSpacing: 12
        layoutDirection: Qt.LeftToRight

        RowLayout {
            Layout.row: panel.narrow ? 1 : 0
            Layout.column: 0
            spacing: 4
            TextField {
                id: field
                objectName: "codeFindField"
                Layout.maximumWidth: 360
                Layout.fillWidth: true
                leftPadding: 12
                rightPadding: 12
                topPadding: 8
                bottomPadding: 8
                font.pixelSize: 14
                text: panel.find.query
                onTextEdited: panel.find.query = text
                onAccepted: {
                    if (panel.find.matchCount > 0) {
                        panel.find.next()
                        panel.moveToCurrent()
                    }
                    forceActiveFocus()
                }
                background: Rectangle {
                    radius: 4
                    border.width: 1
                    border.color: field.activeFocus ? AppColors.primary : AppColors.outline
                    color: "transparent"
                }
            }
            Toggle {
                objectName: "codeFindMatchCase"
                text: "Aa"
                on: panel.find.matchCase
                onClicked: panel.find.matchCase = !panel.find.matchCase
            }
            Toggle {
                objectName: "codeFindRegex"
                text: ".*"
                on: panel.find.regex
                onClicked: panel.find.regex = !panel.find.regex
            }
            Item { width: 4 }
        }

        RowLayout {
            Layout.row: 0
            Layout.column: panel.narrow ? 0 : 1
            Layout.fillWidth: true
            spacing: 0
            Label {
                objectName: "codeFindResult"
                Layout.fillWidth: true
                text: (L10n.revision, panel.find.resultText)
                elide: Text.ElideRight
            }
            AppIconButton {
                objectName: "codeFindPrevious"
                glyph: "keyboard_arrow_up"
                enabled: panel.find.matchCount > 0
                onClicked: { panel.find.previous(); panel.moveToCurrent() }
            }
            AppIconButton {
                objectName: "codeFindNext"
                glyph: "keyboard_arrow_down"
                enabled: panel.find.matchCount > 0
                onClicked: { panel.find.next(); panel.moveToCurrent() }
            }
            Item { width: 2 }
            AppIconButton {
                objectName: "codeFindClose"
                glyph: "close"
                onClicked: panel.find.close()
            }
        }
    }
}
