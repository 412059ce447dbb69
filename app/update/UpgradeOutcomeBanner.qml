import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// The dashboard's banner for the last in-app upgrade when it did not
// complete, failed repeatedly or did not take effect. It takes no room when
// there is nothing to say or the user hid it for this launch. While an
// action runs, a retry button becomes a small ring and the download button
// is disabled, so only one action runs at a time.
Item {
    id: banner

    property QtObject model: ownModel
    // The snack bars are the page's: the banner may be hidden meanwhile.
    property Item snackContext: parent ? parent : banner

    UpgradeOutcomeBannerModel {
        id: ownModel
        onSnackBarRequested: (text, ms) => Sheets.showSnackBar(text, banner.snackContext, ms)
    }

    implicitHeight: model.shown ? card.implicitHeight + 8 : 0
    visible: model.shown

    // One of the two buttons: a retry becomes the ring while busy; a download
    // stays, disabled.
    component ActionSlot: Item {
        id: slot
        property string name
        property string label
        property bool retry: false
        property bool filled: false
        signal tapped()
        implicitWidth: ringBox.visible ? ringBox.width : button.implicitWidth
        implicitHeight: Math.max(32, button.implicitHeight)
        FilledActionButton {
            id: button
            objectName: slot.name
            anchors.verticalCenter: parent.verticalCenter
            visible: !(slot.retry && banner.model.busy)
            enabled: !banner.model.busy
            implicitHeight: 36
            text: slot.label
            outlined: !slot.filled
            fillColor: banner.model.emphasised ? AppColors.error : AppColors.primary
            textColor: banner.model.emphasised ? AppColors.onError : AppColors.onPrimary
            onClicked: slot.tapped()
        }
        Item {
            id: ringBox
            objectName: slot.name + "Busy"
            anchors.verticalCenter: parent.verticalCenter
            visible: slot.retry && banner.model.busy
            width: 96
            height: 32
            BusyIndicator {
                anchors.centerIn: parent
                width: 16
                height: 16
                padding: 0
                running: ringBox.visible
                contentItem.implicitWidth: 16
                contentItem.implicitHeight: 16
            }
        }
    }

    Rectangle {
        id: card
        objectName: "upgradeOutcomeCard"
        width: parent.width
        implicitHeight: rows.implicitHeight + 24
        radius: 12
        color: banner.model.emphasised ? AppColors.errorContainer : AppColors.surfaceVariant
        border.width: banner.model.emphasised ? 1 : 0
        border.color: Qt.rgba(AppColors.error.r, AppColors.error.g, AppColors.error.b, 0.3)

        ColumnLayout {
            id: rows
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Text {
                    objectName: "upgradeOutcomeIcon"
                    Layout.alignment: Qt.AlignTop
                    text: banner.model.icon === "failed" ? "error_outline"
                        : banner.model.icon === "stale" ? "update" : "system_update"
                    font.family: "Material Icons"
                    font.pixelSize: 24
                    color: banner.model.emphasised ? AppColors.error : AppColors.primary
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "upgradeOutcomeTitle"
                        Layout.fillWidth: true
                        text: banner.model.title
                        font.weight: Font.DemiBold
                        color: banner.model.emphasised ? AppColors.error : AppColors.onSurface
                        wrapMode: Text.Wrap
                    }
                    Label {
                        objectName: "upgradeOutcomeDetail"
                        Layout.fillWidth: true
                        text: banner.model.detail
                        color: banner.model.emphasised ? AppColors.onErrorContainer : AppColors.onSurfaceVariant
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                    Label {
                        objectName: "upgradeOutcomePurgeLine"
                        Layout.fillWidth: true
                        visible: banner.model.purgeLine.length > 0
                        text: banner.model.purgeLine
                        font.italic: true
                        font.pixelSize: 12
                        color: AppColors.onSurfaceVariant
                        wrapMode: Text.Wrap
                    }
                }
                AppIconButton {
                    objectName: "upgradeOutcomeHide"
                    Layout.alignment: Qt.AlignTop
                    implicitWidth: 32
                    implicitHeight: 32
                    glyph: "close"
                    ToolTip.visible: hovered
                    ToolTip.text: "本次启动隐藏"
                    onClicked: banner.model.hideForThisLaunch()
                }
            }

            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                ActionSlot {
                    name: "upgradeOutcomeSecondary"
                    label: banner.model.secondaryLabel
                    retry: banner.model.secondaryIsRetry
                    onTapped: banner.model.tapSecondary()
                }
                ActionSlot {
                    name: "upgradeOutcomePrimary"
                    label: banner.model.primaryLabel
                    retry: banner.model.primaryIsRetry
                    filled: true
                    onTapped: banner.model.tapPrimary()
                }
            }
        }
    }
}
