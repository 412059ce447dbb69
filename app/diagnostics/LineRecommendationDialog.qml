import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Brindlewave

// The failover's request to switch lines by hand. The asker hands in the
// texts; the answer is the primary button's action ("confirmSwitch" or
// "openLineList"), "dismiss" for "暂不提醒", and nothing for a tap outside.
// The body is plain text, so a line's name shows as it is.
CommonDialogFrame {
    id: root

    property string titleText
    property string bodyText
    property string dismissText
    property string primaryText
    property string primaryAction

    objectName: "lineRecommendationDialog"
    title: titleText

    Label {
        objectName: "lineRecommendationBody"
        width: parent.width
        text: root.bodyText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 14
    }

    actions: [
        Button {
            objectName: "lineRecommendationDismissButton"
            flat: true
            text: root.dismissText
            Accessible.name: text
            onClicked: root.finish("dismiss")
        },
        Button {
            objectName: "lineRecommendationPrimaryButton"
            flat: true
            text: root.primaryText
            Accessible.name: text
            onClicked: root.finish(root.primaryAction)
        }
    ]
}
