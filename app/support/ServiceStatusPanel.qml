import QtQuick
import QtQuick.Controls
import Brindlewave

// Why the account has no service configuration yet, and the one action that
// helps: the shop, or the website's account page for a disabled account.
Rectangle {
    id: panel
    objectName: "serviceStatusPanel"

    property QtObject model: ownModel
    ServiceStatusPanelModel { id: ownModel }

    implicitHeight: visible ? column.implicitHeight + 40 : 0
    radius: 12
    color: "transparent"
    border.width: 1
    border.color: AppColors.outlineVariant

    Column {
        id: column
        objectName: "serviceStatusColumn"
        y: 20
        width: parent.width - 40
        x: 20
        spacing: 10

        Text {
            objectName: "serviceStatusIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            text: panel.model.icon
            font.family: "Material Icons"
            font.pixelSize: 48
            color: panel.model.reason === "none" ? AppColors.onSurfaceVariant : AppColors.error
        }
        Text {
            objectName: "serviceStatusTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: panel.model.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 16 * Style.textScale
            font.weight: Font.DemiBold
            color: AppColors.onSurface
        }
        Text {
            objectName: "serviceStatusMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: panel.model.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12 * Style.textScale
            color: AppColors.onSurfaceVariant
        }
        FilledActionButton {
            objectName: "serviceStatusButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: panel.model.buttonLabel
            contentItem: Row {
                spacing: 6
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: panel.model.buttonIcon
                    font.family: "Material Icons"
                    font.pixelSize: 18
                    color: AppColors.onPrimary
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: panel.model.buttonLabel
                    color: AppColors.onPrimary
                    font.weight: Font.DemiBold
                }
            }
            onClicked: panel.model.act()
        }
    }
}
