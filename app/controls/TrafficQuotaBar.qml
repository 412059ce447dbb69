import QtQuick
import QtQuick.Layouts
import Brindlewave

// Used and total traffic over a bar filled in green, amber from 70 % and the
// error colour from 90 %.
ColumnLayout {
    id: bar
    objectName: "trafficQuotaBar"

    property double used: 0
    property double total: 0
    readonly property real ratio: PageText.trafficQuotaRatio(used, total)
    readonly property color fillColor: PageText.trafficQuotaColor(ratio, AppColors.error)

    spacing: 6

    RowLayout {
        Layout.fillWidth: true
        Text {
            objectName: "trafficUsedText"
            textFormat: Text.PlainText
            text: "已用 " + PageText.formatBytes(bar.used)
            font.pixelSize: 12 * Style.textScale
            color: AppColors.onSurface
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "trafficTotalText"
            textFormat: Text.PlainText
            text: "共 " + PageText.formatBytes(bar.total)
            font.pixelSize: 12 * Style.textScale
            color: AppColors.onSurfaceVariant
        }
    }
    Rectangle {
        objectName: "trafficTrack"
        Layout.fillWidth: true
        implicitHeight: 6
        radius: 4
        color: AppColors.surfaceVariant
        clip: true
        Rectangle {
            objectName: "trafficFill"
            height: parent.height
            width: parent.width * bar.ratio
            radius: 4
            color: bar.fillColor
        }
    }
}
