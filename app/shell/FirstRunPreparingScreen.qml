import QtQuick
import Brindlewave
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The first run of a new account. The model owns the progress and the timers
// and reports to the start gate; this only draws them. The screen cannot be
// left by a back gesture.
WelcomePageFrame {
    id: screen
    objectName: "firstRunPreparingScreen"

    // Tests hand in their own model; otherwise the screen makes one.
    property QtObject model: ownModel
    FirstRunPreparation { id: ownModel }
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

                    Item { Layout.preferredHeight: 24 }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: "\u2728"
                        font.pixelSize: 48
                        color: AppColors.primary
                    }
                    Label {
                        objectName: "firstRunHeading"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: "欢迎加入Brindlewave"
                        font.pixelSize: 22
                        font.weight: Font.DemiBold
                        textFormat: Text.PlainText
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: "正在为您完成首次初始化…"
                        color: AppColors.onSurfaceVariant
                        textFormat: Text.PlainText
                    }
                    ProgressBar {
                        objectName: "firstRunProgress"
                        Layout.fillWidth: true
                        from: 0
                        to: 1
                        value: screen.model.progress
                    }
                    Label {
                        objectName: "firstRunPercent"
                        Layout.alignment: Qt.AlignRight
                        text: screen.model.percent + "%"
                        color: AppColors.onSurfaceVariant
                    }
                    Repeater {
                        model: screen.model.steps
                        delegate: PreparationStepRow {
                            objectName: "firstRunStep" + index
                            required property var modelData
                            required property int index
                            Layout.fillWidth: true
                            label: modelData.label
                            icon: modelData.icon
                            stepState: modelData.state
                        }
                    }
                    Rectangle {
                        Layout.fillWidth: true
                        Layout.preferredHeight: note.implicitHeight + 24
                        radius: 10
                        color: AppColors.primaryContainer
                        RowLayout {
                            id: note
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 8
                            Label { text: "\u2139"; color: AppColors.onPrimaryContainer }
                            Label {
                                Layout.fillWidth: true
                                text: "首次启用需要完成账户同步与线路初始化，等待时间稍长属正常现象；下次启动将直接进入主界面。"
                                wrapMode: Text.Wrap
                                textFormat: Text.PlainText
                                color: AppColors.onPrimaryContainer
                            }
                        }
                    }
                    Item { Layout.preferredHeight: 24 }
                }
            }
        }
    }
}
