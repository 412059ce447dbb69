#include "api/host_health.h"

#include "platform/clock.h"

namespace bw {

void ApiHostHealth::penalizeHost(const QString &host)
{
    m_failureCounts[host] = failureCount(host) + 1;
    m_cooldownUntilMs[host] = clock().nowMs() + kHostCooldownMs;
}

bool ApiHostHealth::isCooling(const QString &host) const
{
    const auto it = m_cooldownUntilMs.constFind(host);
    return it != m_cooldownUntilMs.constEnd() && clock().nowMs() < *it;
}

std::optional<qint64> ApiHostHealth::cooldownUntil(const QString &host) const
{
    const auto it = m_cooldownUntilMs.constFind(host);
    if (it == m_cooldownUntilMs.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace bw
