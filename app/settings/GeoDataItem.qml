import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brindlewave

// One geo data file of the core: its title, then, once a location is stored
// for it, the local file's size and age, the location, and the Edit and Sync
// chips. The indicator stands in for Sync while a sync runs; Edit stays.
ItemDelegate {
    id: item

    property var home: null
    // "GEOIP", "GEOSITE", "MMDB" or "ASN".
    property string name
    property var model: null
    readonly property string label: model ? model.label : ""

    objectName: "geoDataItem_" + label
    width: parent ? parent.width : implicitWidth
    hoverEnabled: false
    Component.onCompleted: if (!model) model = ToolPages.geoData(home, name, item)
    down: false

    TextMetrics {
        id: bodyMedium
        text: "Ag"
        font.pixelSize: Math.round(14 * Style.textScale)
    }

    contentItem: ColumnLayout {
        spacing: 4

        Text {
            objectName: "geoDataTitle"
            Layout.fillWidth: true
            text: item.label
            textFormat: Text.PlainText
            color: AppColors.onSurface
            font.pixelSize: Math.round(16 * Style.textScale)
        }
        ColumnLayout {
            Layout.fillWidth: true
            visible: item.model !== null && item.model.hasLocation
            spacing: 4

            Text {
                objectName: "geoDataStatus"
                Layout.fillWidth: true
                // Keeps its line while blank.
                Layout.preferredHeight: bodyMedium.height
                text: item.model ? item.model.statusLine : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppColors.onSurfaceVariant
                font: bodyMedium.font
            }
            Text {
                objectName: "geoDataLocation"
                Layout.fillWidth: true
                text: item.model ? item.model.location : ""
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                color: Qt.rgba(AppColors.onSurfaceVariant.r, AppColors.onSurfaceVariant.g,
                               AppColors.onSurfaceVariant.b, 204 / 255)
                font: bodyMedium.font
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8

                GeoDataChip {
                    objectName: "geoDataEdit"
                    glyph: "edit"
                    text: (L10n.revision, L10n.tr("edit"))
                    onClicked: if (item.model) item.model.edit()
                }
                GeoDataChip {
                    objectName: "geoDataSync"
                    visible: item.model !== null && !item.model.updating
                    glyph: "sync"
                    text: (L10n.revision, L10n.tr("sync"))
                    onClicked: if (item.model) item.model.sync()
                }
                Item {
                    objectName: "geoDataSyncing"
                    visible: item.model !== null && item.model.updating
                    width: 30
                    height: 30
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        running: parent.visible
                    }
                }
            }
        }
    }
}
