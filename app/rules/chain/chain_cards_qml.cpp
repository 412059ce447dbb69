#include "rules/chain/chain_cards_qml.h"

#include "rules/chain/chain_cards.h"
#include "rules/chain/chain_page_actions.h"
#include "rules/exit_node_validation.h"

#include <QQmlEngine>

namespace bw {

QString ChainCardTexts::supportedProtocols() const
{
    return supportedProtocolsText();
}

QString ChainCardTexts::ipInfoHost() const
{
    return kChainIpInfoHost;
}

QString ChainCardTexts::testTimeText(double epochMs) const
{
    return chainTestTimeText(qint64(epochMs));
}

void registerChainCardQmlTypes()
{
    static const bool registered = [] {
        qmlRegisterSingletonType<ChainCardTexts>("Brindlewave", 1, 0, "ChainCardTexts",
                                                 [](QQmlEngine *, QJSEngine *) -> QObject * {
                                                     return new ChainCardTexts;
                                                 });
        return true;
    }();
    (void)registered;
}

} // namespace bw
