#include "failover/failover_wiring.h"

#include "account/subscription_wiring.h"
#include "failover/delay_auto_manager.h"

#include "failover/line_recommendation.h"
#include "failover/region_failover_manager.h"
#include "platform/placeholder.h"

#include <algorithm>

namespace bw {

namespace {

RegionFailoverManager *manager()
{
    RegionFailoverManager *installed = installedRegionFailoverManager().current();
    if (!installed)
        placeholderReached(QStringLiteral("failover.manager"));
    return installed;
}

} // namespace

void FailoverProxySelectionHooks::onUserChangedProxy(const QString &group)
{
    if (RegionFailoverManager *m = manager())
        m->onUserChangedProxy(group);
}

void FailoverProxySelectionHooks::dismissPromptOnManualChange(const QString &group, const QString &proxy)
{
    lineRecommendation().dismissPromptOnManualChange(group, proxy);
}

ProxyRenameMap proxyRenameMapOf(const QHash<QString, QString> &renames)
{
    QStringList olds = renames.keys();
    std::sort(olds.begin(), olds.end());
    ProxyRenameMap out;
    for (const QString &old : olds)
        out.insert(old, renames.value(old));
    return out;
}

void forwardProxyRenameMap(const QHash<QString, QString> &renames)
{
    if (RegionFailoverManager *m = manager())
        m->applyProxyRenameMap(proxyRenameMapOf(renames));
}

void forwardSidecarMap(const LineIdMap &map)
{
    if (RegionFailoverManager *m = manager())
        m->applySidecarMap(map);
}

void forwardProtocolMap(const ProtocolMap &map)
{
    if (RegionFailoverManager *m = manager())
        m->applyProtocolMap(map);
}

SubscriptionFailoverHooks subscriptionFailoverHooks()
{
    SubscriptionFailoverHooks hooks;
    hooks.applyProxyRenameMap = forwardProxyRenameMap;
    hooks.invalidateDelayTestSession = [] { delayAutoManager().invalidateSession(); };
    return hooks;
}

} // namespace bw
