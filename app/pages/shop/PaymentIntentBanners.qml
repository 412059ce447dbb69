import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// The dashboard's intent banners: one for an intent that needs manual
// handling, one for a split payment still being paid. Each takes no room
// while hidden; a tap opens the split-order page of its intent.
ColumnLayout {
    id: banners
    objectName: "paymentIntentBanners"
    spacing: 8
    readonly property bool anyShown: intents.manualShown || intents.progressShown

    PaymentIntentBannersModel { id: intents }

    component Banner: Rectangle {
        id: box
        property color tone
        property string title
        property string text
        property string button
        property bool showProgress: false
        property real progress: 0
        property string name
        signal tapped()
        objectName: name
        Layout.fillWidth: true
        implicitHeight: row.implicitHeight + 20
        radius: 12
        color: Qt.rgba(tone.r, tone.g, tone.b, 0.08)
        border.color: Qt.rgba(tone.r, tone.g, tone.b, 0.4)
        Behavior on color { ColorAnimation { duration: 200 } }
        MouseArea { anchors.fill: parent; onClicked: box.tapped() }
        RowLayout {
            id: row
            anchors.fill: parent
            anchors.margins: 10
            spacing: 10
            Label { text: "receipt_long"; font.family: "Material Icons"; font.pixelSize: 22; color: box.tone }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label { objectName: box.name + "Title"; text: box.title; font.bold: true; color: box.tone }
                Label {
                    objectName: box.name + "Text"
                    Layout.fillWidth: true
                    text: box.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                ProgressBar {
                    visible: box.showProgress
                    Layout.fillWidth: true
                    from: 0; to: 1
                    value: box.progress
                }
            }
            Button {
                objectName: box.name + "Button"
                visible: box.button.length > 0
                text: box.button
                flat: true
                onClicked: box.tapped()
            }
            Label {
                visible: box.button.length === 0
                text: "chevron_right"; font.family: "Material Icons"; font.pixelSize: 22; color: box.tone
            }
        }
    }

    Banner {
        name: "intentManualBanner"
        visible: intents.manualShown
        tone: "#c62828"
        title: "订单需要人工处理"
        text: intents.manualText
        onTapped: intents.openManual()
    }
    Banner {
        name: "intentProgressBanner"
        visible: intents.progressShown
        tone: intents.progressLocked ? "#e64a19" : AppColors.primary
        title: intents.progressTitle
        text: intents.progressText
        button: intents.progressButton
        showProgress: true
        progress: intents.progressValue
        onTapped: intents.openProgress()
    }
}
