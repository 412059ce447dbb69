#pragma once

// Turns one tick's connection list into byte deltas since the previous tick
// and attributes each to a route kind, a source label, a host, an outbound
// and a rule, into the current hour of the usage history.

#include "core/core_records.h"
#include "stats/usage_aggregation.h"

#include <QHash>
#include <QSet>

#include <memory>
#include <optional>

namespace bw {

inline constexpr qsizetype kConnectionBaselineCap = 4096;
inline constexpr qint64 kLocalAddressRefreshMs = 300'000;

// What the sampler keeps between ticks. Its owner empties the connection part
// (forgetConnections) whenever bytes stop being sampled: the next tick then
// records baselines only.
struct TrafficSamplingState
{
    // Connection id -> the last seen (upload, download) counters.
    QHash<QString, UpDownBytes> connectionBaseline;
    std::optional<qint64> lastSampleAtMs;
    std::optional<QSet<QString>> localAddresses;
    std::optional<qint64> localAddressesAtMs;
    bool localRefreshInFlight = false;

    void forgetConnections()
    {
        connectionBaseline.clear();
        lastSampleAtMs.reset();
    }
};

// Without a history nothing happens. markDirty is called once when the tick
// changed the history.
void recordConnectionsSnapshot(UsageHistory *history, TrafficSamplingState &state,
                               const ConnectionsSnapshot &snapshot, const MarkHistoryDirty &markDirty);

// Starts a refresh of the local addresses when none runs and the last one is
// 300 s old or more; does not wait for it. A state that is gone when the
// enumeration ends is left alone.
void refreshLocalAddressesIfDue(const std::shared_ptr<TrafficSamplingState> &state);

// The rule text cut to 64 bytes, with ", " and the payload (cut to 100) for
// the rule types whose payload names the match; at most 164 bytes.
QString ruleLabel(const QString &rule, const QString &payload);
// Upper case with everything outside A-Z and 0-9 removed.
QString normalizeRuleType(const QString &text);
// 10/8, 192.168/16 and 172.16/12, by text.
bool isPrivateLanAddress(const QString &ip);

} // namespace bw
