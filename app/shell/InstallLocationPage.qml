import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// Asks the user to move the app into 「应用程序」 while it runs from a disk
// image; takes no room otherwise. `model` may be replaced by a test.
Item {
    id: root
    objectName: "installLocationPage"

    property InstallLocationCardModel model: InstallLocationCardModel {}
    readonly property bool shown: model !== null && model.shown
    readonly property string phase: model !== null ? model.phase : "idle"

    visible: shown
    implicitHeight: shown ? content.implicitHeight + 36 : 0

    Component.onCompleted: if (model) model.start()
    Component.onDestruction: if (model) model.dispose()

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 4
        anchors.bottomMargin: 4
        radius: 12
        color: AppColors.surfaceVariant
        border.width: 1
        border.color: Qt.rgba(0.5, 0.5, 0.5, 0.18)
    }

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 18
        spacing: 8

        Label {
            objectName: "installCardTitle"
            Layout.fillWidth: true
            text: root.model ? root.model.title : ""
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: 15 * Style.textScale
            font.weight: Font.DemiBold
            color: AppColors.onSurface
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            BusyIndicator {
                objectName: "installCardSpinner"
                visible: root.phase === "moving"
                running: visible
                Layout.preferredWidth: 20
                Layout.preferredHeight: 20
            }
            Label {
                objectName: "installCardText"
                Layout.fillWidth: true
                text: root.model ? root.model.text : ""
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                font.pixelSize: 13 * Style.textScale
                color: AppColors.onSurfaceVariant
            }
        }
        // Wraps in a narrow column (the sign-in page) instead of widening the card.
        Flow {
            objectName: "installCardActions"
            visible: root.phase !== "moving"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.topMargin: 4
            spacing: 8
            FilledActionButton {
                objectName: "installCardMove"
                visible: root.phase === "idle"
                text: "移到「应用程序」并重新打开"
                onClicked: root.model.move()
            }
            FilledActionButton {
                objectName: "installCardRetry"
                visible: root.phase === "failed" && root.model.canRetry
                text: "重试"
                onClicked: root.model.retry()
            }
            FilledActionButton {
                objectName: "installCardOpenFolder"
                outlined: true
                text: "\u{1F4C1}  打开「应用程序」文件夹"
                onClicked: root.model.openApplicationsFolder()
            }
        }
        ColumnLayout {
            objectName: "installCardOptions"
            visible: root.phase !== "moving"
            spacing: 0
            Button {
                objectName: "installCardMoreOptions"
                Layout.alignment: Qt.AlignLeft
                flat: true
                leftPadding: 0
                rightPadding: 8
                text: root.model && root.model.expanded ? "收起" : "更多选项"
                contentItem: Label {
                    text: parent.text
                    horizontalAlignment: Text.AlignLeft
                    verticalAlignment: Text.AlignVCenter
                    color: AppColors.primary
                }
                onClicked: root.model.toggleOptions()
            }
            Button {
                objectName: "installCardContinue"
                Layout.alignment: Qt.AlignLeft
                visible: root.model !== null && root.model.expanded
                flat: true
                leftPadding: 0
                rightPadding: 8
                text: "继续使用(TUN / 应用内升级不可用)"
                contentItem: Label {
                    text: parent.text
                    horizontalAlignment: Text.AlignLeft
                    verticalAlignment: Text.AlignVCenter
                    color: AppColors.onSurfaceVariant
                }
                onClicked: root.model.continueHere()
            }
        }
    }
}
