import QtQuick
import QtQuick.Controls
import Brindlewave

// Every shown group as a chip; the current one selected. A tap moves the tab
// to that group, makes it current and closes the sheet.
Item {
    id: chooser
    objectName: "groupChooserSheet"

    property string sheetKind
    property var sheet: null
    property ProxyGroupsModel groupsModel: null

    implicitHeight: column.implicitHeight + 32

    Column {
        id: column
        x: 16; y: 16
        width: chooser.width - 32
        spacing: 16
        Text {
            text: (L10n.revision, L10n.tr("proxyGroup"))
            textFormat: Text.PlainText
            font.pixelSize: Math.round(22 * Style.textScale)
            color: AppColors.onSurface
        }
        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: chooser.groupsModel ? chooser.groupsModel.names : []
                LabelCard {
                    required property string modelData
                    objectName: "groupChip_" + modelData
                    label: modelData
                    selected: chooser.groupsModel && chooser.groupsModel.currentGroupName === modelData
                    onClicked: {
                        chooser.groupsModel.chooseGroup(modelData)
                        if (chooser.sheet)
                            chooser.sheet.finish(modelData)
                    }
                }
            }
        }
    }
}
