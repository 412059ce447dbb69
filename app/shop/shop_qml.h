#pragma once

// The shop's screens reach their models through the ShopPages singleton:
// the page's model over the home page's state container.

#include <QObject>

namespace bw {

class ShopPages : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    // A ShopPageModel owned by owner; null without a home page model.
    Q_INVOKABLE QObject *page(QObject *home, QObject *owner) const;
};

void registerShopQmlTypes();

} // namespace bw
