#include "rules/chain/chain_proxy_page_qml.h"

#include "rules/chain/chain_cards_qml.h"
#include "rules/chain/chain_proxy_page_model.h"
#include "rules/chain/chain_quick_fill_model.h"

#include <QQmlEngine>

namespace bw {

void registerChainProxyPageQmlTypes()
{
    static const bool registered = [] {
        registerChainCardQmlTypes();
        qmlRegisterType<ChainProxyPageHost>("Brindlewave", 1, 0, "ChainProxyPageHost");
        qmlRegisterUncreatableType<ChainProxyPageModel>("Brindlewave", 1, 0, "ChainProxyPageModel",
                                                        QStringLiteral("made by the page's host"));
        qmlRegisterUncreatableType<ChainProxyQuickFillModel>("Brindlewave", 1, 0, "ChainProxyQuickFillModel",
                                                             QStringLiteral("made by the page's model"));
        return true;
    }();
    (void)registered;
}

} // namespace bw
