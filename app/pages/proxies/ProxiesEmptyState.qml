import QtQuick
import Brindlewave

// What the proxies page shows while its filtered group list is empty: the
// no-match panel while a search text is set, else the panel of the groups'
// load status.
Item {
    id: empty
    objectName: "proxiesEmptyState"

    // A panel name of the page model ("noMatch", "loading", "profileMissing",
    // "coreUnreachable", "configNotPushed" or "generic").
    property string panel: "generic"
    property string query

    Loader {
        anchors.fill: parent
        sourceComponent: {
            switch (empty.panel) {
            case "noMatch": return noMatch
            case "loading": return loading
            case "profileMissing": return preparing
            case "coreUnreachable": return coreCard
            case "configNotPushed": return reloadCard
            }
            return generic
        }
    }

    Component { id: noMatch; LineListPanel { kind: "noMatch"; query: empty.query } }
    Component { id: loading; LineListPanel { kind: "loading" } }
    Component { id: preparing; LineListPanel { kind: "preparing" } }
    Component {
        id: coreCard
        Item {
            CoreConnectionErrorCard {
                anchors.centerIn: parent
                cardState: CoreConnectionErrorCardState {}
            }
        }
    }
    Component {
        id: reloadCard
        Item {
            ProxiesEmptyCard {
                anchors.centerIn: parent
                cardState: ProxiesEmptyCardState {}
            }
        }
    }
    Component {
        id: generic
        EmptyStateView {
            kind: "proxy"
            label: (L10n.revision, L10n.text("nullTip", L10n.tr("proxies")))
        }
    }
}
