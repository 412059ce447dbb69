#pragma once

// The QML side of the connections, requests and logs pages: their view
// model types, and the singleton "HistoryPages" that makes a page's view
// model over the home page's state, owned by the page item.

#include <QObject>

namespace bw {

class HistoryPages final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // home is the HomeViewModel; null when it is not one.
    Q_INVOKABLE QObject *connections(QObject *owner) const;
    Q_INVOKABLE QObject *requests(QObject *home, QObject *owner) const;
    Q_INVOKABLE QObject *logs(QObject *home, QObject *owner) const;
};

// Registers the types and the singleton under "Brindlewave" 1.0, the
// connection row's, and the desktop's save dialog; later calls do nothing.
void registerHistoryPagesQmlTypes();

} // namespace bw
