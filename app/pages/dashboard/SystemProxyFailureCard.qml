import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// Under the connect button while our system proxy did not take: why, and
// the fixes that fit. `card` is a SystemProxyFailureCard; without one, or
// while it is not shown, it takes no room.
Item {
    id: root
    objectName: "systemProxyFailureCard"

    property var card: null
    readonly property bool shown: card !== null && card.shown

    visible: shown
    implicitHeight: shown ? content.implicitHeight + 28 : 0

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        radius: 12
        color: root.card && root.card.warning ? Qt.rgba(0.96, 0.62, 0.1, 0.14) : AppColors.surfaceVariant
        border.width: 1
        border.color: root.card && root.card.warning ? Qt.rgba(0.96, 0.62, 0.1, 0.5) : Qt.rgba(0.5, 0.5, 0.5, 0.18)
    }

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 30
        anchors.topMargin: 14
        spacing: 8

        Label {
            objectName: "systemProxyFailureMessage"
            Layout.fillWidth: true
            text: root.card ? root.card.message : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13 * Style.textScale
            color: AppColors.onSurface
        }

        Flow {
            Layout.fillWidth: true
            spacing: 8

            BusyIndicator {
                objectName: "systemProxyFailureBusy"
                visible: root.card !== null && root.card.primary === "busy"
                running: visible
                width: 28; height: 28
            }
            Label {
                objectName: "systemProxyFailureNoResponse"
                visible: root.card !== null && root.card.primary === "noResponse"
                text: "重试无响应，请用虚拟网卡"
                font.pixelSize: 13 * Style.textScale
                color: AppColors.onSurfaceVariant
            }
            Button {
                objectName: "systemProxyFailureAuthorise"
                visible: root.card !== null && root.card.primary === "authorise"
                text: "去授权"
                highlighted: true
                onClicked: root.card.authorise()
            }
            Button {
                objectName: "systemProxyFailurePrimaryDiagnosis"
                visible: root.card !== null && root.card.primary === "diagnosis"
                text: "查看诊断"
                onClicked: root.card.diagnosis()
            }
            Button {
                objectName: "systemProxyFailureRetry"
                visible: root.card !== null && root.card.primary === "retry"
                text: "重新尝试"
                onClicked: root.card.retry()
            }
            Button {
                objectName: "systemProxyFailureHowTo"
                visible: root.card !== null && root.card.howToButton
                text: "怎么关闭？"
                flat: true
                onClicked: Sheets.openPopup("bottomSheet", howToSheet, root, {}, null)
            }
            Button {
                objectName: "systemProxyFailureDiagnosis"
                visible: root.card !== null && root.card.diagnosisButton
                text: "查看诊断"
                flat: true
                onClicked: root.card.diagnosis()
            }
            Button {
                objectName: "systemProxyFailureTun"
                visible: root.card !== null && root.card.tunButton
                text: "开启虚拟网卡"
                flat: true
                onClicked: root.card.tunOneTime()
            }
        }
        Label {
            objectName: "systemProxyFailureTunHint"
            Layout.fillWidth: true
            visible: text !== ""
            text: root.card ? root.card.tunHint : ""
            wrapMode: Text.Wrap
            font.pixelSize: 12 * Style.textScale
            color: AppColors.onSurfaceVariant
        }
    }

    Component {
        id: howToSheet
        Flickable {
            objectName: "autoProxyHowToSheet"
            property string sheetKind: "bottomSheet"
            property var sheet: null
            implicitHeight: Math.min(howTo.implicitHeight + 48, 420)
            contentHeight: howTo.implicitHeight + 48
            clip: true
            ColumnLayout {
                id: howTo
                x: 24; y: 24
                width: parent.width - 48
                spacing: 10
                Label {
                    text: "关闭系统「自动代理」"
                    font.pixelSize: 18 * Style.textScale
                    font.weight: Font.DemiBold
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                }
                Label {
                    text: "你的 Mac 开启了「自动代理配置 / 自动代理发现（WPAD）」，它的优先级高于普通代理，会盖过本应用刚设置的系统代理。按下面几步关闭即可："
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                }
                Repeater {
                    model: ["1. 打开「系统设置」→「网络」", "2. 选中当前使用的网络（如 Wi‑Fi）→ 点「详细信息…」",
                            "3. 进入「代理」标签页", "4. 关闭「自动代理配置」和「自动代理发现」两项",
                            "5. 回到本应用，重新连接即可"]
                    Label {
                        required property string modelData
                        text: modelData
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                    }
                }
                Label {
                    text: "如果这两项无法关闭（可能由公司配置文件锁定），直接使用「虚拟网卡（TUN）」也不受影响。"
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    color: AppColors.onSurfaceVariant
                }
            }
        }
    }
}
