#include "failover/failover_wiring.h"

#include "account/subscription_wiring.h"
#include "failover/delay_auto_manager.h"

#include "failover/line_recommendation.h"
#include "failover/region_failover_manager.h"
#include "platform/background.h"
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

namespace {

// Up to this many names the sort costs less than a hop to a worker and back.
constexpr qsizetype kRenamesSortedInPlace = 2000;
quint64 g_latestRenames = 0;

QCoro::Task<void> forwardSortedOffLoop(QHash<QString, QString> renames, quint64 mine)
{
    auto sort = [renames = std::move(renames)] { return proxyRenameMapOf(renames); };
    ProxyRenameMap sorted = co_await runInBackground(std::move(sort));
    // A newer map was forwarded meanwhile; it wins, whichever way it went.
    if (mine != g_latestRenames)
        co_return;
    if (RegionFailoverManager *m = manager())
        m->applyProxyRenameMap(sorted);
}

} // namespace

void forwardProxyRenameMap(const QHash<QString, QString> &renames)
{
    const quint64 mine = ++g_latestRenames;
    if (renames.size() > kRenamesSortedInPlace) {
        // A 50,000-line subscription's names sorted on the loop freeze the
        // window while the sign-in's apply runs.
        forwardSortedOffLoop(renames, mine);
        return;
    }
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
