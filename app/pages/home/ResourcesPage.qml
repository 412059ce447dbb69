import QtQuick
import QtQuick.Controls
import Brindlewave

// The core's four geo data files. Each item's file line, location editor and
// sync come with the geo data rows; until then an item names its file.
TitledPage {
    id: page

    property string label: "resources"
    property var home: null
    property var result

    objectName: "resourcesPage"
    title: (L10n.revision, L10n.tr("resources"))

    MenuList {
        objectName: "resourcesList"
        anchors.fill: parent
        rows: [
            { key: "geoip", title: "GEOIP", subtitle: "GEOIP.dat" },
            { key: "geosite", title: "GEOSITE", subtitle: "GEOSITE.dat" },
            { key: "mmdb", title: "MMDB", subtitle: "GEOIP.metadb" },
            { key: "asn", title: "ASN", subtitle: "ASN.mmdb" }
        ]
    }
}
