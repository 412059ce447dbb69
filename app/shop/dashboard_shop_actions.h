#pragma once

// The dashboard's three shortcuts below its cards: the shop, the usage help
// and the invitation page. Each tile names what it opens; the model runs it
// from the tile that was tapped, so a page is pushed on the navigator the
// dashboard stands on.

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

namespace bw {

struct DashboardShopTile
{
    QString key;
    // A code point of the Material Icons font.
    QString icon;
    QString label;
};
// In the order the row shows them: "shop", "help", "invite".
QList<DashboardShopTile> dashboardShopTiles();

class DashboardShopActionsModel : public QObject
{
    Q_OBJECT
    // Maps of key, icon and label, in row order.
    Q_PROPERTY(QVariantList tiles READ tiles CONSTANT)

public:
    using QObject::QObject;

    QVariantList tiles() const;

    // "shop": the dashboard's stack closes to its root and the shop tab
    // shows; "help" and "invite" push their pages by name on the navigator
    // around item. An unknown key, or a page nobody could push, is logged.
    Q_INVOKABLE void activate(const QString &key, QObject *item);
};

} // namespace bw
