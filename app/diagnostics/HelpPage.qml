import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Brindlewave

// "使用帮助": the frequent questions of this system, then the network
// diagnosis and the live support chat.
TitledPageScaffold {
    id: page
    objectName: "helpPage"
    title: "使用帮助"

    // Tests hand in their own model; otherwise the page makes one.
    property QtObject model: ownModel
    HelpPageModel { id: ownModel }

    // The diagnosis page by name on the nearest navigator that pushes pages
    // by name (a side sheet's own stack does not).
    function openDiagnosis() {
        let pushed = null
        for (let p = page; p && !pushed; p = p.parent)
            if (typeof p.pushNamedPage === "function")
                pushed = p.pushNamedPage("NetworkDiagnosisPage", {})
        if (!pushed)
            page.model.noSuchPage("NetworkDiagnosisPage")
        return pushed
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: scroll.availableWidth - 32
            x: 16
            spacing: 10

            Item { Layout.preferredHeight: 6 }
            Rectangle {
                objectName: "helpHeader"
                Layout.fillWidth: true
                Layout.preferredHeight: header.implicitHeight + 24
                radius: 12
                color: AppColors.primaryContainer
                RowLayout {
                    id: header
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8
                    Label {
                        text: "lightbulb"
                        font.family: "Material Icons"
                        font.pixelSize: 20
                        color: AppColors.onPrimaryContainer
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "以下是常见问题的解答，如果没有找到您需要的答案，请联系在线客服。"
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        color: AppColors.onPrimaryContainer
                    }
                }
            }
            Repeater {
                model: page.model.entries
                delegate: FaqEntryCard {
                    required property var modelData
                    required property int index
                    objectName: "faqEntryCard" + index
                    Layout.fillWidth: true
                    entry: modelData
                    onActionClicked: (entryIndex) => page.model.runAction(entryIndex, page)
                }
            }
            Button {
                objectName: "helpDiagnosisButton"
                Layout.fillWidth: true
                Layout.topMargin: 6
                highlighted: true
                Material.background: AppColors.secondaryContainer
                Material.foreground: AppColors.onSecondaryContainer
                text: "网络诊断"
                icon.source: ""
                onClicked: page.openDiagnosis()
            }
            Button {
                objectName: "helpSupportButton"
                Layout.fillWidth: true
                flat: true
                text: "联系在线客服"
                onClicked: page.model.openSupportChat(page)
            }
            Item { Layout.preferredHeight: 16 }
        }
    }
}
