import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The sort sheet: the page's copy of the visible list, reordered by dragging
// a row's handle. The check mark closes the sheet and stores the order; any
// other way out drops it.
Item {
    id: sheetBody
    objectName: "profilesSortSheet"

    property ProfilesPageModel model: null
    property string sheetKind
    property var sheet: null
    readonly property string title: (L10n.revision, L10n.tr("profilesSort"))

    implicitWidth: 360
    implicitHeight: Math.min(list.contentHeight + 12 + 32 + 56, 600)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 8
            Label {
                Layout.fillWidth: true
                leftPadding: 8
                text: sheetBody.title
                font.pixelSize: 18
                color: AppColors.onSurface
            }
            AppIconButton {
                objectName: "saveSortButton"
                glyph: "check"
                iconColor: AppColors.onSecondaryContainer
                background: Rectangle { radius: 20; color: AppColors.secondaryContainer }
                onClicked: {
                    if (sheetBody.sheet)
                        sheetBody.sheet.finish(true)
                    if (sheetBody.model)
                        sheetBody.model.saveSortOrder()
                }
            }
        }
        ListView {
            id: list
            objectName: "sortList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 12
            Layout.bottomMargin: 32
            clip: true
            interactive: dragFrom < 0
            model: sheetBody.model ? sheetBody.model.sortRows : []
            property int dragFrom: -1
            delegate: DragScaleDecorator {
                id: rowItem
                required property var modelData
                required property int index
                objectName: "sortRow_" + modelData.id
                width: list.width
                height: 52
                active: list.dragFrom === index
                Rectangle {
                    anchors.fill: parent
                    anchors.topMargin: 2
                    anchors.bottomMargin: 2
                    radius: 8
                    color: rowItem.active ? AppColors.secondaryContainer : AppColors.surfaceVariant
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 4
                        Label {
                            Layout.fillWidth: true
                            text: rowItem.modelData.label
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: AppColors.onSurface
                        }
                        MouseArea {
                            objectName: "dragHandle_" + rowItem.modelData.id
                            implicitWidth: 40
                            implicitHeight: 40
                            preventStealing: true
                            cursorShape: Qt.SizeVerCursor
                            onPressed: list.dragFrom = rowItem.index
                            onReleased: mouse => {
                                const at = mapToItem(list.contentItem, mouse.x, mouse.y)
                                list.drop(list.dragFrom, list.indexAt(8, at.y), at.y)
                                list.dragFrom = -1
                            }
                            Label {
                                anchors.centerIn: parent
                                text: "drag_handle"
                                font.family: "Material Icons"
                                font.pixelSize: 24
                                color: AppColors.onSurfaceVariant
                            }
                        }
                    }
                }
            }
            // A drop over row r lands in its place; below the last row, at
            // the end. The model takes the position the list reports.
            function drop(from, over, y) {
                if (from < 0 || !sheetBody.model)
                    return
                let to = over < 0 ? (y < 0 ? 0 : count) : (over > from ? over + 1 : over)
                if (to !== from && to !== from + 1)
                    sheetBody.model.moveSortRow(from, to)
            }
        }
    }
}
