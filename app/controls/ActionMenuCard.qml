import QtQuick
import Brindlewave

// An action menu in the raised popup card, at its natural width. `route` is
// the corner popup that holds it, which a chosen leaf closes first.
PopupMenuCard {
    id: card
    objectName: "actionMenuCard"

    property var items: []
    property var route: null

    // Opens the second page of the row so named, as choosing it would.
    function openSub(rowName) {
        for (let i = 0; i < items.length; ++i)
            if (menu.rowName(items[i]) === rowName && menu.hasSub(items[i]))
                menu.choose(items[i])
    }

    width: menu.implicitWidth
    ActionMenu {
        id: menu
        width: card.width
        items: card.items
        closePopup: () => { if (card.route) card.route.close() }
    }
}
