#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace bw {

inline constexpr qint64 kHostCooldownMs = 300 * 1000;

// How each host fared in this run. A penalized host cools down, which moves it
// behind the healthy ones in every candidate list; nothing here is persisted.
// The failure count never goes back within a run: a probe reads it as the
// version of the host's health, to notice a penalty that raced with it.
class ApiHostHealth final
{
public:
    void penalizeHost(const QString &host);
    int failureCount(const QString &host) const { return m_failureCounts.value(host, 0); }
    bool isCooling(const QString &host) const;
    // Milliseconds since the Unix epoch; nothing when the host never cooled.
    std::optional<qint64> cooldownUntil(const QString &host) const;
    // Adopting a host as the working domain ends its cool-down.
    void clearCooldown(const QString &host) { m_cooldownUntilMs.remove(host); }

private:
    QHash<QString, int> m_failureCounts;
    QHash<QString, qint64> m_cooldownUntilMs;
};

} // namespace bw
