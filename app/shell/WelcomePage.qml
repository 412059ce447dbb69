import QtQuick
import Brindlewave
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Greets a new account and enters home by itself after five seconds; a press
// enters at once. It cannot be left by a back gesture.
WelcomePageFrame {
    id: page
    objectName: "welcomePage"

    property QtObject model: ownModel
    WelcomeCountdown { id: ownModel }
    Component.onCompleted: model.start()
    Component.onDestruction: model.close()

    content: Component {
        Item {
            property real availableWidth: 0
            property real availableHeight: 0
            ScrollView {
                id: scroll
                anchors.fill: parent
                contentWidth: availableWidth
                clip: true

                ColumnLayout {
                    width: scroll.availableWidth >= 720 ? 480 : scroll.availableWidth - 48
                    x: (scroll.availableWidth - width) / 2
                    spacing: 14

                    Item { Layout.preferredHeight: 32 }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: "\u2714"
                        font.pixelSize: 48
                        color: AppColors.primary
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: "欢迎使用Brindlewave"
                        font.pixelSize: 22
                        font.weight: Font.DemiBold
                        textFormat: Text.PlainText
                    }
                    Label {
                        objectName: "welcomeAccountLine"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: page.model.accountLine
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        color: AppColors.onSurfaceVariant
                    }
                    ColumnLayout {
                        objectName: "welcomePlanUsage"
                        Layout.fillWidth: true
                        spacing: 12
                        WelcomePlanModel { id: plan }
                        WelcomePlanCard {
                            Layout.fillWidth: true
                            visible: plan.hasUser
                            model: plan
                        }
                        LineReadyNotice {
                            Layout.fillWidth: true
                            model: plan
                        }
                    }
                    Item { Layout.preferredHeight: 8 }
                    FilledActionButton {
                        objectName: "welcomeStart"
                        Layout.fillWidth: true
                        text: page.model.primaryLabel
                        onClicked: page.model.enterHomeFromWelcome()
                    }
                    Button {
                        objectName: "welcomeLearnPlans"
                        Layout.alignment: Qt.AlignHCenter
                        flat: true
                        enabled: !page.model.entered
                        text: "了解套餐与升级"
                        onClicked: page.model.learnAboutPlans()
                    }
                }
            }
        }
    }
}
