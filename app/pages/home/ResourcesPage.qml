import QtQuick
import QtQuick.Controls
import Brindlewave

// The core's four geo data files, one row each, divided.
TitledPage {
    id: page

    property string label: "resources"
    property var home: null
    property var result

    objectName: "resourcesPage"
    title: (L10n.revision, L10n.tr("resources"))

    Flickable {
        objectName: "resourcesList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: CommonScrollBar {}

        Column {
            id: column
            width: parent.width

            Repeater {
                model: ["GEOIP", "GEOSITE", "MMDB", "ASN"]
                delegate: Column {
                    id: entry
                    required property string modelData
                    required property int index
                    width: column.width

                    Rectangle {
                        objectName: "resourcesDivider"
                        visible: entry.index > 0
                        x: 16
                        width: entry.width - 32
                        height: visible ? 1 : 0
                        color: AppColors.outlineVariant
                    }
                    GeoDataItem {
                        width: entry.width
                        home: page.home
                        name: entry.modelData
                    }
                }
            }
        }
    }
}
