import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Controls.Material
import Brindlewave

// A group's header in the one-list view: its icon by the icon style, its
// name, its type with the selected proxy, and, while unfolded, locate and
// the group's delay test; then the fold button. A press folds or unfolds.
CommonCard {
    id: header
    objectName: (inList ? "groupHeader_" : "floatingGroupHeader_") + groupName

    // { name, type, testUrl, icon, proxies }.
    property var group: null
    property ProxyGroupsModel groupsModel: null
    property var feed: null
    property bool unfolded: false
    // The in-list copies animate; the floating copy does not.
    property bool inList: true
    readonly property string groupName: group ? group.name : ""
    readonly property real f: 1 + (Style.textScale - 1) / 2
    readonly property string iconStyle: groupsModel ? groupsModel.iconStyle : "standard"
    readonly property real rowHeight: height - 24

    signal fold()
    signal locate()

    type: "filled"
    radius: 18 * f
    animated: inList
    onClicked: fold()

    RowLayout {
        x: 16
        y: 12
        width: header.width - 32
        height: header.rowHeight
        spacing: 0

        Rectangle {
            objectName: "groupIconTile"
            visible: header.iconStyle === "standard"
            Layout.preferredWidth: header.rowHeight
            Layout.preferredHeight: header.rowHeight
            radius: 12
            color: AppColors.secondaryContainer
            ProxyIconImage {
                anchors.centerIn: parent
                side: header.rowHeight - 12 * header.f
                source: header.group ? header.group.icon : ""
            }
        }
        ProxyIconImage {
            objectName: "groupIconBare"
            visible: header.iconStyle === "icon"
            Layout.preferredWidth: side
            Layout.preferredHeight: side
            side: header.rowHeight - 8
            source: header.group ? header.group.icon : ""
        }
        Item {
            visible: header.iconStyle !== "none"
            Layout.preferredWidth: 16
        }
        Column {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 4
            EmojiText {
                objectName: "groupHeaderName"
                width: parent.width
                name: header.groupName
                font.pixelSize: 16 * Style.textScale
                font.weight: Font.Medium
                color: AppColors.onSurface
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            EmojiText {
                objectName: "groupHeaderType"
                width: parent.width
                name: header.groupsModel && header.groupsModel.listRevision >= 0
                      ? header.groupsModel.typeLineOf(header.groupName) : ""
                font.pixelSize: 12 * Style.textScale
                font.weight: Font.Medium
                color: AppColors.onSurfaceVariant
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        AppIconButton {
            objectName: "groupLocateButton_" + header.groupName
            visible: header.unfolded
            glyph: "adjust"
            implicitWidth: 32
            implicitHeight: 32
            onClicked: header.locate()
        }
        Item { visible: header.unfolded; Layout.preferredWidth: 2 }
        // The test button is disabled while its batch runs, and a disabled
        // button lets a press through to the header, which would fold.
        Item {
            visible: header.unfolded
            implicitWidth: groupTest.width
            implicitHeight: groupTest.height
            MouseArea {
                objectName: "groupDelayTestPressGuard_" + header.groupName
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
            }
            GroupDelayTestButton {
                id: groupTest
                objectName: "groupDelayTestButton_" + header.groupName
                feed: header.feed
                groupName: header.groupName
                testUrl: header.group ? header.group.testUrl : ""
            }
        }
        Item { Layout.preferredWidth: 6 }
        RoundButton {
            objectName: "groupFoldButton_" + header.groupName
            implicitWidth: 36
            implicitHeight: 36
            padding: 0
            flat: false
            Material.background: AppColors.secondaryContainer
            contentItem: Text {
                text: "expand_more"
                font.family: "Material Icons"
                font.pixelSize: 24
                color: AppColors.onSecondaryContainer
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                rotation: header.unfolded ? 180 : 0
                Behavior on rotation {
                    NumberAnimation { duration: 200; easing.type: Easing.Bezier; easing.bezierCurve: [0.4, 0.0, 0.2, 1.0, 1, 1] }
                }
            }
            onClicked: header.fold()
        }
    }
}
