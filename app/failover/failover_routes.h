#pragma once

// Where a group's traffic goes while the region failover manager has moved it
// off a dead line. A failover changes only the core's running choice, never
// the profile, so the user's choice still names the dead line; every screen
// that shows a group's line asks here which one carries the traffic.

#include "models/values/ordered_map.h"
#include "models/values/record.h"
#include "platform/state/provider_container.h"

#include <QString>

namespace bw {

struct FailoverRoute
{
    // The line the user chose, which stopped answering.
    QString from;
    // The fallback the core runs the group on until the revert or an undo.
    QString to;
    bool operator==(const FailoverRoute &) const = default;
};
BOOST_DESCRIBE_STRUCT(FailoverRoute, (), (from, to))

// By group name.
using FailoverRoutes = OrderedMap<QString, FailoverRoute>;

// The manager keeps it equal to the failed-over groups of its group views.
inline const StateProvider<FailoverRoutes> failoverRoutesProvider{"failoverRoutesProvider", FailoverRoutes(),
                                                                  Lifetime::lasting};

// The line a group whose choice is `chosen` carries traffic on: the fallback
// while the group is routed off exactly that line, else `chosen`.
QString carriedLine(const FailoverRoutes &routes, const QString &group, const QString &chosen);

// The selections as the traffic follows them: a routed group's fallback in
// place of its dead line (or of no entry, when the choice is the core's).
OrderedMap<QString, QString> carriedSelections(const FailoverRoutes &routes, OrderedMap<QString, QString> selections);

} // namespace bw
