#pragma once

#include <QHash>
#include <QString>

namespace bw {

inline constexpr qint64 kHostCooldownMs = 300 * 1000;

// How each host fared in this run. A penalized host cools down, which moves it
// behind the healthy ones in every candidate list; nothing here is persisted.
class ApiHostHealth final
{
public:
    void penalizeHost(const QString &host);
    int failureCount(const QString &host) const { return m_failureCounts.value(host, 0); }
    bool isCooling(const QString &host) const;
    // Adopting a host as the working domain forgives its past.
    void forgive(const QString &host);

private:
    QHash<QString, int> m_failureCounts;
    // Milliseconds since the Unix epoch.
    QHash<QString, qint64> m_cooldownUntilMs;
};

} // namespace bw
