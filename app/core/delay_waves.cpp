#include "core/delay_waves.h"

#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "platform/state/provider_container.h"

namespace bw {

qint64 getSortNum(ProviderContainer &container)
{
    const qint64 current = container.read(sortNumProvider);
    container.set(sortNumProvider, current + 1);
    return current;
}

void releaseDelayTest(ProviderContainer &container, const QString &group, const QString &proxy,
                      DelayTestTracker &tracker)
{
    if (group.isEmpty() || proxy.isEmpty())
        return;
    std::optional<QString> groupUrl;
    for (const Group &g : container.read(groupsProvider))
        if (g.name == group)
            groupUrl = g.testUrl;
    tracker.endManualTest(container.read(realTestUrlProvider(groupUrl)), proxy);
}

} // namespace bw
