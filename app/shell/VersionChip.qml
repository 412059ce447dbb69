import QtQuick
import QtQuick.Controls
import Brindlewave

// The running version in the login page's corner, "v1.2.3 (b45)"; hidden
// while the version is unknown. A click copies it.
Rectangle {
    id: chip
    objectName: "versionChip"

    property string version: packageModel.version
    property string buildNumber: packageModel.buildNumber
    readonly property string text: packageModel.textFor(version, buildNumber)

    visible: text.length > 0
    implicitWidth: visible ? label.implicitWidth + 12 : 0
    implicitHeight: visible ? label.implicitHeight + 6 : 0
    radius: 6
    color: area.containsMouse ? Qt.rgba(AppColors.onSurface.r, AppColors.onSurface.g, AppColors.onSurface.b, 0.06)
                              : "transparent"

    VersionChipModel {
        id: packageModel
    }

    Label {
        id: label
        objectName: "versionChipText"
        anchors.centerIn: parent
        text: chip.text
        textFormat: Text.PlainText
        font.family: "monospace"
        font.pixelSize: 11
        font.letterSpacing: 0.2
        color: AppColors.onSurfaceVariant
    }

    MouseArea {
        id: area
        objectName: "versionChipArea"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: packageModel.copy(chip.text)
        ToolTip.visible: containsMouse
        ToolTip.text: "点击复制版本号"
    }
}
