import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// Confirms the upgrade of the current plan over a PlanUpgradeModel: the
// credit, current → target, the price after the credit with its tags, the
// description, the way (Alipay or WeChat Pay) and the confirm button.
SheetFrame {
    id: root

    property var model: null
    readonly property bool ready: model !== null

    objectName: "planUpgradePage"
    title: "升级套餐"
    width: parent ? parent.width : 420

    Connections {
        target: root.model
        function onCloseRequested() {
            if (root.sheet && typeof root.sheet.finish === "function")
                root.sheet.finish(true)
        }
    }

    ColumnLayout {
        width: root.width
        spacing: 14

        Label {
            objectName: "upgradeCredit"
            visible: text !== ""
            text: root.ready ? root.model.creditText : ""
            color: AppColors.onSurfaceVariant
            Layout.alignment: Qt.AlignHCenter
        }
        Rectangle {
            radius: 12
            color: "transparent"
            border.color: AppColors.outlineVariant
            implicitHeight: planRow.implicitHeight + 24
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            RowLayout {
                id: planRow
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Label { text: "当前套餐"; font.pixelSize: 11; color: AppColors.onSurfaceVariant }
                    Label {
                        objectName: "upgradeCurrentName"
                        text: root.ready ? root.model.currentName : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: AppColors.onSurface
                        Layout.fillWidth: true
                    }
                }
                Text {
                    text: "arrow_forward"
                    font.family: "Material Icons"
                    font.pixelSize: 22
                    color: AppColors.primary
                    rotation: Qt.application.layoutDirection === Qt.RightToLeft ? 180 : 0
                }
                ColumnLayout {
                    spacing: 2
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    Label { text: "升级至"; font.pixelSize: 11; color: AppColors.primary; Layout.alignment: Qt.AlignRight }
                    Label {
                        objectName: "upgradeTargetName"
                        text: root.ready ? root.model.targetName : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignRight
                        font.bold: true
                        color: AppColors.primary
                        Layout.fillWidth: true
                    }
                }
            }
        }
        Rectangle {
            radius: 12
            color: "transparent"
            border.color: AppColors.outlineVariant
            implicitHeight: priceBox.implicitHeight + 24
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            ColumnLayout {
                id: priceBox
                anchors.fill: parent
                anchors.margins: 12
                spacing: 6
                Label {
                    objectName: "upgradeStrike"
                    visible: text !== ""
                    text: root.ready ? root.model.strikeText : ""
                    font.strikeout: true
                    color: AppColors.onSurfaceVariant
                }
                RowLayout {
                    Layout.fillWidth: true
                    Label { text: "优惠后需支付"; color: AppColors.onSurface; Layout.fillWidth: true }
                    Label {
                        objectName: "upgradeAmount"
                        text: root.ready ? root.model.amountText : ""
                        font.pixelSize: 24
                        font.bold: true
                        color: AppColors.primary
                    }
                }
                Flow {
                    objectName: "upgradeTags"
                    visible: durationTag.visible || hotTag.visible
                    spacing: 6
                    Layout.fillWidth: true
                    Rectangle {
                        id: durationTag
                        visible: root.ready && root.model.durationTag !== ""
                        radius: 4
                        color: Qt.alpha(AppColors.primary, 0.08)
                        border.color: AppColors.primary
                        width: durationText.implicitWidth + 10
                        height: durationText.implicitHeight + 4
                        Label {
                            id: durationText
                            anchors.centerIn: parent
                            text: root.ready ? root.model.durationTag : ""
                            textFormat: Text.PlainText
                            font.weight: Font.Medium
                            font.pixelSize: 12
                            color: AppColors.primary
                        }
                    }
                    Rectangle {
                        id: hotTag
                        visible: root.ready && root.model.hot
                        radius: 4
                        color: Qt.alpha("#E64A19", 0.08)
                        border.color: "#E64A19"
                        width: hotText.implicitWidth + 10
                        height: hotText.implicitHeight + 4
                        Label {
                            id: hotText
                            anchors.centerIn: parent
                            text: "🔥 多数用户选择"
                            font.weight: Font.Medium
                            font.pixelSize: 12
                            color: "#E64A19"
                        }
                    }
                }
            }
        }
        Label {
            objectName: "upgradeDesc"
            visible: text !== ""
            text: root.ready ? root.model.desc : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: AppColors.onSurfaceVariant
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
        }
        Label {
            text: "选择支付方式"
            font.weight: Font.Medium
            color: AppColors.onSurface
            Layout.leftMargin: 16
        }
        ShopWayTiles {
            way: root.ready ? root.model.way : ""
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            onChosen: way => root.model.selectWay(way)
        }
        FilledActionButton {
            objectName: "upgradeConfirmButton"
            text: root.ready ? root.model.confirmText : ""
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            onClicked: root.model.confirm()
        }
    }
}
