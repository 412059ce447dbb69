import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// Explains a failed start and offers what the user can do about it.
Page {
    id: page
    objectName: "startupFailurePage"
    property QtObject model
    property bool detailsOpen: false

    readonly property var icons: ({
        0: "\u25A3", 1: "\u260E", 2: "\u25A4", 3: "\u2699", 4: "\u2715"
    })

    function run(action) {
        const notice = page.model.trigger(action)
        if (notice.length > 0)
            snack.show(notice)
    }

    header: ToolBar {
        Label {
            objectName: "failureAppBarTitle"
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 16
            text: "Brindlewave 启动失败"
            font.pixelSize: 18
            textFormat: Text.PlainText
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(scroll.availableWidth - 48, 720)
            x: (scroll.availableWidth - width) / 2
            spacing: 12

            Item { Layout.preferredHeight: 12 }

            RowLayout {
                spacing: 12
                Label {
                    text: "\u26A0"
                    font.pixelSize: 28
                    color: Material.color(Material.Red)
                    Layout.alignment: Qt.AlignTop
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Label {
                        objectName: "failureTitle"
                        Layout.fillWidth: true
                        text: page.model ? page.model.title : ""
                        font.pixelSize: 20
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                    Label {
                        objectName: "failureText"
                        Layout.fillWidth: true
                        text: page.model ? page.model.text : ""
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                    }
                }
            }

            FailureSectionTitle {
                visible: page.model && page.model.causes.length > 0
                text: "可能的原因"
            }
            Repeater {
                model: page.model ? page.model.causes : []
                FailureListItem {
                    required property string modelData
                    Layout.fillWidth: true
                    text: modelData
                }
            }

            FailureSectionTitle {
                visible: page.model && page.model.steps.length > 0
                text: "可以这样处理"
            }
            Repeater {
                model: page.model ? page.model.steps : []
                FailureListItem {
                    required property string modelData
                    required property int index
                    Layout.fillWidth: true
                    text: modelData
                    numbered: true
                    number: index + 1
                }
            }

            Flow {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: page.model ? page.model.actions.slice(0, 3) : []
                    Button {
                        required property var modelData
                        objectName: "failureAction_" + modelData.action
                        text: (page.icons[modelData.action] || "") + "  " + modelData.label
                        highlighted: modelData.action === 0
                        enabled: modelData.action !== 2 || page.model.hasDataDirectory
                        onClicked: page.run(modelData.action)
                    }
                }
                MoreActionsMenu {
                    objectName: "failureMoreActions"
                    visible: page.model && page.model.actions.length > 3
                    actions: page.model ? page.model.actions.slice(3).map(a => ({
                        action: a.action, label: a.label,
                        enabled: a.action !== 2 || page.model.hasDataDirectory })) : []
                    onSelected: (chosen) => page.run(chosen.action)
                }
            }

            Button {
                objectName: "failureDetailsToggle"
                flat: true
                text: (page.detailsOpen ? "\u25BE " : "\u25B8 ") + "查看技术细节"
                onClicked: page.detailsOpen = !page.detailsOpen
            }
            FailureTechDetails {
                objectName: "failureTechDetails"
                visible: page.detailsOpen
                Layout.fillWidth: true
                stepName: page.model ? page.model.stepName : ""
                kindName: page.model ? page.model.kindName : ""
                diagnosticText: page.model ? page.model.diagnosticText : ""
            }
            Item { Layout.preferredHeight: 24 }
        }
    }

    // A notice for 2 s; it goes with the page.
    Rectangle {
        id: snack
        objectName: "failureSnackBar"
        property alias message: snackText.text
        function show(text) {
            message = text
            visible = true
            snackTimer.restart()
        }
        visible: false
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottomMargin: 16
        width: Math.min(page.width - 32, snackText.implicitWidth + 32)
        height: snackText.implicitHeight + 20
        radius: 4
        color: "#323232"
        Label {
            id: snackText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, page.width - 64)
            wrapMode: Text.Wrap
            color: "white"
            textFormat: Text.PlainText
        }
        Timer {
            id: snackTimer
            interval: 2000
            onTriggered: snack.visible = false
        }
    }
}
