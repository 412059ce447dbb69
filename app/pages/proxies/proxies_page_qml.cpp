#include "pages/proxies/proxies_page_qml.h"

#include "pages/proxies/proxy_card_feed.h"
#include "pages/proxies/proxies_page_model.h"
#include "pages/proxies/proxy_groups_model.h"
#include "pages/recovery/recovery_cards.h"

#include <QQmlEngine>

namespace bw {

void registerProxiesPageQmlTypes()
{
    static const bool registered = [] {
        registerProxyCardQmlTypes();
        qmlRegisterUncreatableType<ProxiesPageModel>("Brindlewave", 1, 0, "ProxiesPageModel",
                                                     QStringLiteral("made by the page's owner"));
        qmlRegisterUncreatableType<ProxyGroupsModel>("Brindlewave", 1, 0, "ProxyGroupsModel",
                                                     QStringLiteral("made by the page's owner"));
        qmlRegisterAnonymousType<ProxyGroupMembersModel>("Brindlewave", 1);
        qmlRegisterAnonymousType<ProxiesListWindowModel>("Brindlewave", 1);
        qmlRegisterType<CoreConnectionErrorCardState>("Brindlewave", 1, 0, "CoreConnectionErrorCardState");
        qmlRegisterType<ProxiesEmptyCardState>("Brindlewave", 1, 0, "ProxiesEmptyCardState");
        return true;
    }();
    (void)registered;
}

} // namespace bw
