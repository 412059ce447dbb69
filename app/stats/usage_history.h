#pragma once

// The per-account document of sampled traffic, in memory and in the JSON form
// that is sealed into the account's usage file. Hours are UTC clock hours in
// detail; days are local calendar days with per-process totals.

#include "models/records/enums_stats.h"
#include "models/values/ordered_map.h"
#include "platform/json.h"

#include <QList>
#include <QString>

#include <array>
#include <limits>
#include <optional>

namespace bw {

// The core's counters and stored numbers are outside input: sums clamp at the
// ends of the signed 64-bit range instead of wrapping.
inline qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 out = 0;
    if (__builtin_add_overflow(a, b, &out))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return out;
}

struct UpDownBytes
{
    qint64 up = 0;
    qint64 down = 0;
    qint64 total() const { return saturatingAdd(up, down); }
    void add(qint64 moreUp, qint64 moreDown)
    {
        up = saturatingAdd(up, moreUp);
        down = saturatingAdd(down, moreDown);
    }
    void add(const UpDownBytes &more) { add(more.up, more.down); }
    bool isZero() const { return up == 0 && down == 0; }
    bool operator==(const UpDownBytes &) const = default;
};

// Proxied traffic of one process to one host through one outbound and rule.
struct RemoteUsage
{
    QString process;
    QString host;
    QString outbound;
    QString rule;
    qint64 up = 0;
    qint64 down = 0;
    qint64 count = 0;
    qint64 total() const { return saturatingAdd(up, down); }
    bool operator==(const RemoteUsage &) const = default;
};

struct HourProcessUsage
{
    QString process;
    UpDownBytes proxy;
    UpDownBytes direct;
    UpDownBytes other;
    qint64 count = 0;
    bool operator==(const HourProcessUsage &) const = default;
};

using HourlyCurve = std::array<qint64, 24>;

struct HourBucket
{
    qint64 hour = 0;
    bool compacted = false;
    // Keyed by remoteKey, in insertion order.
    OrderedMap<QString, RemoteUsage> remotes;
    // Keyed by process name, in insertion order.
    OrderedMap<QString, HourProcessUsage> processes;
    UpDownBytes overflow;
    qint64 overflowCount = 0;
    UpDownBytes direct;
    UpDownBytes other;
    qint64 ipcUnavailableSeconds = 0;
    qint64 typeUnknownBytes = 0;
    qint64 typeUnknownCount = 0;
    bool truncated = false;
    bool operator==(const HourBucket &) const = default;
};

struct TargetUsage
{
    QString host;
    QString rule;
    QString outbound;
    qint64 up = 0;
    qint64 down = 0;
    qint64 total() const { return saturatingAdd(up, down); }
    bool operator==(const TargetUsage &) const = default;
};

struct ProcessUsage
{
    QString process;
    UpDownBytes proxy;
    UpDownBytes direct;
    UpDownBytes other;
    qint64 count = 0;
    qint64 peakHour = -1;
    qint64 peakBytes = 0;
    QList<TargetUsage> targets;
    bool operator==(const ProcessUsage &) const = default;
};

struct DayBucket
{
    QString date;
    qint64 tzOffsetMinutes = 0;
    UpDownBytes proxy;
    UpDownBytes direct;
    UpDownBytes other;
    HourlyCurve hourlyProxyUp{};
    HourlyCurve hourlyProxyDown{};
    QList<ProcessUsage> processes;
    OrderedMap<QString, HourlyCurve> processHourly;
    qint64 ipcUnavailableSeconds = 0;
    qint64 typeUnknownBytes = 0;
    bool truncated = false;
    qint64 coveredHours = 0;
    qint64 typeUnknownCount = 0;
    bool operator==(const DayBucket &) const = default;
};

struct UsageHistory
{
    qint64 version = 1;
    qint64 accountId = 0;
    qint64 collectionStartedAtMs = 0;
    QList<HourBucket> hours;
    QList<DayBucket> days;
    bool operator==(const UsageHistory &) const = default;
};

UsageHistory newUsageHistory(qint64 accountId, qint64 nowMs);

Json usageHistoryToJson(const UsageHistory &history);
// None when the version is not 1 or the account differs; malformed entries
// are skipped one by one and malformed fields take their defaults.
std::optional<UsageHistory> parseUsageHistory(const Json &json, qint64 expectedAccountId);

// One day's part of the document, written and read by the rules above.
Json dayBucketToJson(const DayBucket &day);
std::optional<DayBucket> parseDayBucket(const Json &json);

// The four texts joined with NUL; never written.
QString remoteKey(const QString &process, const QString &host, const QString &outbound, const QString &rule);
// Keeps the `keep` largest remotes and folds the rest into the overflow; the
// hour counts as compacted afterwards in every case.
void capRemotes(HourBucket &hour, qsizetype keep = 20);
// One level (1 to 5) of shrinking for the store; true when anything changed.
// Levels are cumulative: the caller applies 1 to N in order.
bool degradeUsageHistory(UsageHistory &history, int level);

// A stored number that is a JSON integer within the signed 64-bit range.
std::optional<qint64> jsonInteger(const Json &value);

} // namespace bw
