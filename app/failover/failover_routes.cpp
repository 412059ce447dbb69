#include "failover/failover_routes.h"

namespace bw {

QString carriedLine(const FailoverRoutes &routes, const QString &group, const QString &chosen)
{
    if (!routes.contains(group))
        return chosen;
    const FailoverRoute route = routes.value(group);
    return route.from == chosen ? route.to : chosen;
}

OrderedMap<QString, QString> carriedSelections(const FailoverRoutes &routes, OrderedMap<QString, QString> selections)
{
    for (const auto &[group, route] : routes)
        if (!selections.contains(group) || selections.value(group) == route.from)
            selections.insert(group, route.to);
    return selections;
}

} // namespace bw
