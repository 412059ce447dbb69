import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// One proxy of one group: its name, its delay, whether it is the group's
// selected proxy and, in a self-choosing group, whether the user pinned it.
// A tap chooses it. The height is fixed by the view that holds the card.
CommonCard {
    id: proxyCard
    objectName: "proxyCard_" + proxyName

    property var feed
    property string groupName
    property string proxyName
    property string groupType: "Selector"
    // "expand", "shrink" or "min".
    property string cardType: "expand"
    property string testUrl
    readonly property bool automatic: groupType === "URLTest" || groupType === "Fallback"
    readonly property real bodyMediumHeight: Math.round(14 * 1.43 * Style.textScale)
    readonly property real bodySmallHeight: Math.round(12 * 1.33 * Style.textScale)
    readonly property real labelSmallHeight: Math.round(11 * 1.45 * Style.textScale)

    type: "plain"
    selected: feed && feed.revision >= 0 ? feed.selectedName(groupName) === proxyName : false
    onClicked: if (feed) feed.selectProxy(groupName, proxyName)

    ColumnLayout {
        x: 12
        width: proxyCard.width - 24
        height: proxyCard.height
        spacing: 8
        Item { Layout.fillHeight: true }
        EmojiText {
            objectName: "proxyCardName"
            Layout.fillWidth: true
            Layout.preferredHeight: proxyCard.cardType === "min" ? proxyCard.bodyMediumHeight : 2 * proxyCard.bodyMediumHeight
            name: proxyCard.proxyName
            font.pixelSize: 14 * Style.textScale
            color: proxyCard.contentColor
            wrapMode: Text.Wrap
            maximumLineCount: proxyCard.cardType === "min" ? 1 : 2
            elide: Text.ElideRight
        }
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: proxyCard.cardType === "expand" ? proxyCard.labelSmallHeight : proxyCard.bodySmallHeight
            DelayIndicator {
                feed: proxyCard.feed
                proxyName: proxyCard.proxyName
                testUrl: proxyCard.testUrl
                alignRight: proxyCard.cardType !== "expand"
                width: parent.width
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Item { Layout.fillHeight: true }
    }

    Rectangle {
        objectName: "pinnedProxyBadge"
        visible: proxyCard.automatic && proxyCard.feed
                 && proxyCard.feed.revision >= 0 && proxyCard.feed.pinnedName(proxyCard.groupName) === proxyCard.proxyName
        width: 10; height: 10; radius: 5
        x: proxyCard.width - width - 6; y: 6
        color: AppColors.primary
        border.width: 2
        border.color: AppColors.surface
    }
}
