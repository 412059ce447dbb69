import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The start gate's error screen: the message, then its actions. In close mode
// the way out is the troubleshooting help, so it comes first and closing the
// app is the secondary action; otherwise retrying is.
Item {
    id: view
    objectName: "startGateErrorView"

    property string message: ""
    property string primaryLabel: "重试"
    property bool hasReset: false
    property bool hasHelp: false
    property bool closeMode: false

    signal primaryTriggered()
    signal resetTriggered()
    signal helpTriggered()
    signal websiteTriggered()
    signal diagnosisTriggered()

    readonly property bool helpFirst: closeMode && hasHelp

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(scroll.availableWidth - 48, 520)
            x: (scroll.availableWidth - width) / 2
            spacing: 12

            Item { Layout.preferredHeight: 32 }

            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "\u26A0"
                font.pixelSize: 40
                color: Material.color(Material.Orange)
            }
            Label {
                objectName: "errorMessage"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: view.message
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }

            Item { Layout.preferredHeight: 8 }

            Button {
                objectName: "errorHelpFirst"
                visible: view.helpFirst
                Layout.fillWidth: true
                highlighted: true
                text: "查看解决办法"
                onClicked: view.helpTriggered()
            }
            Button {
                objectName: "errorPrimary"
                Layout.fillWidth: true
                highlighted: !view.helpFirst
                flat: view.helpFirst
                // One icon for a restart, another for everything else.
                readonly property string glyph: view.primaryLabel.indexOf("重启") >= 0 ? "\u21BB" : "\u27F3"
                text: (view.helpFirst ? "" : glyph + "  ") + view.primaryLabel
                onClicked: view.primaryTriggered()
            }
            Button {
                objectName: "errorWebsite"
                Layout.fillWidth: true
                flat: true
                text: "前往官网"
                onClicked: view.websiteTriggered()
            }
            Button {
                objectName: "errorDiagnosis"
                Layout.fillWidth: true
                flat: true
                text: "网络诊断"
                onClicked: view.diagnosisTriggered()
            }
            Button {
                objectName: "errorHelp"
                visible: !view.closeMode && view.hasHelp
                Layout.fillWidth: true
                flat: true
                text: "遇到问题？查看帮助"
                onClicked: view.helpTriggered()
            }
            Button {
                objectName: "errorReset"
                visible: view.hasReset
                Layout.fillWidth: true
                flat: true
                text: "重置本地数据(疑难解答)"
                onClicked: view.resetTriggered()
            }

            Item { Layout.preferredHeight: 24 }
        }
    }
}
