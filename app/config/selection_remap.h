#pragma once

// How a profile's proxy selections (group name -> chosen proxy or group)
// follow a freshly transformed subscription. Each call returns its input
// unchanged when nothing needs to move.

#include "models/values/ordered_map.h"
#include "config/fetch_commit_host.h"

#include <QString>

namespace bw {

using ProxySelections = OrderedMap<QString, QString>;

// The groups that route through the user's own exit. Their selections only
// make sense while the committed document carries them.
bool isChainProxyGroupName(const QString &name);

// The name with its region flag and a blank in front ("🇭🇰 香港") when the name
// is exactly a known region, else the name as it is.
QString withRegionFlag(const QString &name);

// Points selections at the names the transformation gave proxies and groups,
// drops those of the entry wrapper groups, and falls back to a group's first
// member when the selected proxy is gone. A degraded result (no group
// members) leaves the selections alone.
ProxySelections remapSelectionsAfterTransform(const TransformResult &result, const ProxySelections &selections);

// Drops every selection of or on a chain-proxy group.
ProxySelections stripChainSelections(const ProxySelections &selections);

// Moves selections from the retired names of the custom-exit groups to their
// current names, in keys and values alike.
ProxySelections renameLegacyCustomExitGroups(const ProxySelections &selections);

} // namespace bw
