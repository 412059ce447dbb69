import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The reapply card of the network diagnosis page. `card` is a
// ReapplySystemProxyCard; the page sets its inputs and shows its notices.
Item {
    id: root
    objectName: "reapplySystemProxyCard"
    property var card: null
    readonly property bool shown: card !== null && card.shown

    visible: shown
    implicitWidth: shown ? content.implicitWidth + 32 : 0
    implicitHeight: shown ? content.implicitHeight + 32 : 0

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: root.card && root.card.emphasised ? Qt.rgba(0.95, 0.6, 0.1, 0.14) : Qt.rgba(0.5, 0.5, 0.5, 0.08)
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8

        Label {
            objectName: "reapplySystemProxyTitle"
            text: root.card ? root.card.title : ""
            font.bold: true
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "reapplySystemProxyText"
            text: root.card ? root.card.text : ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "reapplySystemProxyExhausted"
            visible: root.card !== null && root.card.exhausted
            text: root.card ? root.card.exhaustedText : ""
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
        Button {
            objectName: "reapplySystemProxyButton"
            visible: root.card !== null && !root.card.exhausted
            enabled: root.card !== null && !root.card.busy
            text: root.card ? root.card.buttonText : ""
            icon.source: ""
            onClicked: root.card.activate()

            BusyIndicator {
                objectName: "reapplySystemProxyBusy"
                running: root.card !== null && root.card.busy
                visible: running
                width: 18
                height: 18
                anchors.left: parent.left
                anchors.leftMargin: 6
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
