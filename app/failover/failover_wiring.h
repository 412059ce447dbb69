#pragma once

// How the running app's seams reach the installed region failover manager:
// the user's proxy changes and the configuration's proxy renames. Without an
// installed manager each call marks the manager as missing.

#include "failover/line_maps.h"
#include "failover/proxy_selection.h"

#include <QHash>
#include <QString>

namespace bw {

class RegionFailoverManager;
struct SubscriptionFailoverHooks;

// A user's change of proxy goes to the manager, and a stored choice removes
// a line prompt pending or shown for its group.
class FailoverProxySelectionHooks final : public ProxySelectionHooks
{
public:
    void onUserChangedProxy(const QString &group) override;
    void dismissPromptOnManualChange(const QString &group, const QString &proxy) override;
};

// The transform's renames in a stable order (by old name).
ProxyRenameMap proxyRenameMapOf(const QHash<QString, QString> &renames);

void forwardProxyRenameMap(const QHash<QString, QString> &renames);
// The subscription's calls into the failover: the renames forwarded as above,
// the invalidation to the installed delay manager.
SubscriptionFailoverHooks subscriptionFailoverHooks();
void forwardSidecarMap(const LineIdMap &map);
void forwardProtocolMap(const ProtocolMap &map);

} // namespace bw
