#pragma once

// The shared texts the chain page's cards read, as the QML singleton
// ChainCardTexts.

#include <QObject>
#include <QString>

namespace bw {

class ChainCardTexts final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString supportedProtocols READ supportedProtocols CONSTANT)
    Q_PROPERTY(QString ipInfoHost READ ipInfoHost CONSTANT)

public:
    using QObject::QObject;
    QString supportedProtocols() const;
    QString ipInfoHost() const;
    // A test time in epoch ms as the saved node card writes it.
    Q_INVOKABLE QString testTimeText(double epochMs) const;
};

// Safe to call more than once.
void registerChainCardQmlTypes();

} // namespace bw
