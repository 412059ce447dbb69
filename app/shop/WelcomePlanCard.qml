import QtQuick
import QtQuick.Layouts
import Brindlewave

// The new account's plan on the welcome page: its label, how long it runs
// and how much traffic it holds. model is a WelcomePlanModel.
Rectangle {
    id: card
    objectName: "welcomePlanCard"

    property QtObject model

    implicitHeight: content.implicitHeight + 28
    radius: 14
    color: AppColors.surfaceVariant

    ColumnLayout {
        id: content
        x: 16
        y: 14
        width: card.width - 32
        spacing: 10

        Text {
            objectName: "welcomePlanLabel"
            Layout.fillWidth: true
            text: card.model ? card.model.planLabel : ""
            textFormat: Text.PlainText
            font.pixelSize: 16 * Style.textScale
            font.bold: true
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: AppColors.onSurface
        }
        WelcomeInfoRow {
            objectName: "welcomePlanExpiry"
            Layout.fillWidth: true
            glyph: "\ue8b5"
            label: "可用时长"
            value: card.model ? card.model.expiryText : ""
        }
        WelcomeInfoRow {
            objectName: "welcomePlanTraffic"
            Layout.fillWidth: true
            glyph: "\ue1af"
            label: "可用流量"
            value: card.model ? card.model.trafficText : ""
        }
    }
}
