/*
 * Books the growth of each connection's byte counters into the current hour of the usage history.
 * recordConnectionsSnapshot compares a snapshot with the counters kept in TrafficSamplingState,
 * labels what grew by route, source, host and rule, and then drops the counters of connections
 * that are gone. refreshLocalAddressesIfDue fills the address set in the same state separately; as
 * long as that set is missing, sources are labelled by process name.
 */
#include "stats/connection_classification.h"

#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/local_addresses.h"
#include "rules/ip_address.h"
#include "stats/clamp_utf8.h"
#include "stats/traffic_sample_log.h"

#include <QStringList>

#include <algorithm>

namespace bw {

namespace {

struct Route
{
    QString outbound;
    TrafficRouteClass kind = TrafficRouteClass::unknown;
};

// The first chain entry decides. An empty chain gives an unknown kind with no outbound, and any
// name other than the three matched exactly here counts as a proxy.
Route routeOf(const TrackerInfo &c)
{
    if (c.chains.isEmpty())
        return {};
    const QString &first = c.chains.first();
    if (first == QLatin1String("DIRECT"))
        return {first, TrafficRouteClass::direct};
    if (first == QLatin1String("REJECT") || first == QLatin1String("REJECT-DROP"))
        return {first, TrafficRouteClass::reject};
    return {clampUtf8(first, 64), TrafficRouteClass::proxy};
}

QString sourceLabel(const TrackerInfo &c, const std::optional<QString> &inboundType,
                    const std::optional<QSet<QString>> &localAddresses)
{
    // Without the set of local addresses a remote device cannot be told from this machine, so the
    // process name stands in, as it does for Tun connections.
    if (inboundType == QLatin1String("Tun") || !localAddresses)
        return c.metadata.process;
    const QString source = c.metadata.sourceIP.trimmed();
    if (source.isEmpty() || !source.contains(QLatin1Char('.')) || source.contains(QLatin1Char(':'))
        || !isRemoteClientAddress(source, *localAddresses))
        return c.metadata.process;
    return (isPrivateLanAddress(source) ? QStringLiteral("局域网设备 ") : QStringLiteral("其他设备 ")) + source;
}

QCoro::Task<> refreshLocalAddresses(std::weak_ptr<TrafficSamplingState> weak)
{
    std::optional<QSet<QString>> addresses;
    std::optional<QString> failure;
    try {
        addresses = co_await collectLocalAddresses([](const QString &error) {
            appLog(QStringLiteral("[traffic-sample] NIC enumeration failed, LAN labeling off this cycle: ") + error,
                   LogLevel::info);
        });
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // Locked only after the wait, so a running enumeration does not keep the state alive.
    const auto state = weak.lock();
    if (!state)
        co_return;
    if (failure) {
        logTrafficSample(QStringLiteral("local-ips refresh threw: ") + *failure + QLatin1Char('\n'));
        // The time stamp is left as it was, so the refresh is still due and the next call tries
        // again instead of waiting 300 s.
        state->localAddresses.reset();
    } else {
        state->localAddresses = std::move(addresses);
        state->localAddressesAtMs = clock().nowMs();
    }
    // Cleared after failure as well as success; left set, it would block every later refresh of
    // this state.
    state->localRefreshInFlight = false;
}

} // namespace

void recordConnectionsSnapshot(UsageHistory *history, TrafficSamplingState &state,
                               const ConnectionsSnapshot &snapshot, const MarkHistoryDirty &markDirty)
{
    if (!history)
        return;
    HourBucket &hour = currentHourBucket(*history, markDirty);
    const std::optional<qint64> last = state.lastSampleAtMs;
    QSet<QString> seen;
    seen.reserve(snapshot.connections.size());
    bool changed = false;

    for (const TrackerInfo &c : snapshot.connections) {
        // Marked before any skip below, else an idle connection would lose its baseline in the
        // pruning at the end and its next growth could go uncounted.
        seen.insert(c.id);
        std::optional<QString> type;
        if (const auto it = snapshot.metadataTypeById.constFind(c.id); it != snapshot.metadataTypeById.cend())
            type = *it;
        if (type == QLatin1String("Inner"))
            continue;
        // The core's counters are outside input: a negative one counts as 0.
        const qint64 upload = std::max<qint64>(c.upload, 0);
        const qint64 download = std::max<qint64>(c.download, 0);
        qint64 up = 0;
        qint64 down = 0;
        const auto known = state.connectionBaseline.constFind(c.id);
        if (known == state.connectionBaseline.cend()) {
            // At the cap a new connection is not tracked and its bytes are not counted, which the
            // hour records as truncated. Pruning comes after the loop, so connections that have
            // ended still take up room during this tick.
            if (state.connectionBaseline.size() >= kConnectionBaselineCap) {
                hour.truncated = true;
                changed = true;
                continue;
            }
            state.connectionBaseline.insert(c.id, {upload, download});
            // Only growth after the previous sample counts; a start that is
            // unknown is taken as older.
            if (!last || !c.start.isValid() || c.start.toMSecsSinceEpoch() < *last)
                continue;
            // The connection began at or after the last sample, so its whole total is new. With
            // the last sample at 10000 ms, a start at 10400 counts in full, while one at 9000
            // leaves only a baseline.
            up = upload;
            down = download;
        } else {
            // Copied before the insert overwrites the stored counters.
            const UpDownBytes before = *known;
            state.connectionBaseline.insert(c.id, {upload, download});
            // A counter that falls counts as no growth, yet the lower value becomes the baseline:
            // 500, then 200, then 260 yields 0 and then 60.
            up = std::max<qint64>(upload - before.up, 0);
            down = std::max<qint64>(download - before.down, 0);
            if (up == 0 && down == 0)
                continue;
        }
        // Catches a new connection that has not moved any bytes yet.
        if (up < 1 && down < 1)
            continue;
        // Without a type the bytes go into separate totals of the hour and get no host, route or
        // rule.
        if (!type) {
            hour.typeUnknownBytes = saturatingAdd(hour.typeUnknownBytes, saturatingAdd(up, down));
            hour.typeUnknownCount = saturatingAdd(hour.typeUnknownCount, 1);
        } else {
            const Route route = routeOf(c);
            const QString host = c.metadata.host.isEmpty() ? c.metadata.destinationIP : c.metadata.host;
            addTrafficDelta(hour, down, host, route.outbound, sourceLabel(c, type, state.localAddresses), route.kind,
                            ruleLabel(c.rule, c.rulePayload), up);
        }
        changed = true;
    }

    // Keeps the map to connections still listed; an id that comes back later is treated as new.
    state.connectionBaseline.removeIf([&](const auto &entry) { return !seen.contains(entry.key()); });
    // Stamped even for an empty snapshot, so connections that start before the next tick can be
    // counted in full.
    state.lastSampleAtMs = clock().nowMs();
    if (changed && markDirty)
        markDirty();
}

void refreshLocalAddressesIfDue(const std::shared_ptr<TrafficSamplingState> &state)
{
    if (!state || state->localRefreshInFlight)
        return;
    // Without a stamp no refresh has succeeded yet, so one is due at once.
    if (state->localAddressesAtMs && clock().nowMs() - *state->localAddressesAtMs < kLocalAddressRefreshMs)
        return;
    // Set before the start, so a call made while the enumeration runs does not begin a second one.
    state->localRefreshInFlight = true;
    // Not awaited: the tick goes on with the addresses it has.
    refreshLocalAddresses(state);
}

QString normalizeRuleType(const QString &text)
{
    // Lets different spellings meet in one form: "Domain-Suffix" and "DOMAIN_SUFFIX" both become
    // "DOMAINSUFFIX".
    QString out;
    const QString upper = text.toUpper();
    out.reserve(upper.size());
    for (QChar c : upper)
        if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
            out.append(c);
    return out;
}

QString ruleLabel(const QString &rule, const QString &payload)
{
    // Entries must be written in the form normalizeRuleType() returns, or the lookup below misses
    // them.
    static const QSet<QString> withPayload{
        QStringLiteral("DOMAIN"),     QStringLiteral("DOMAINSUFFIX"), QStringLiteral("DOMAINKEYWORD"),
        QStringLiteral("DOMAINREGEX"), QStringLiteral("DOMAINWILDCARD"), QStringLiteral("IPCIDR"),
        QStringLiteral("IPCIDR6"),    QStringLiteral("IPSUFFIX"),     QStringLiteral("IPASN"),
        QStringLiteral("GEOIP"),      QStringLiteral("GEOSITE"),      QStringLiteral("RULESET"),
        QStringLiteral("MATCH")};
    const QString r = clampUtf8(rule, 64);
    if (r.isEmpty())
        return {};
    if (withPayload.contains(normalizeRuleType(r))) {
        const QString p = clampUtf8(payload, 100);
        // The parts can reach 64 + 2 + 100 = 166 bytes, so the outer clamp may take the last bytes
        // off the payload. An empty payload leaves the rule alone, without a trailing comma.
        if (!p.isEmpty())
            return clampUtf8(r + QStringLiteral(", ") + p, 164);
    }
    return r;
}

bool isPrivateLanAddress(const QString &ip)
{
    if (ip.startsWith(QLatin1String("10.")) || ip.startsWith(QLatin1String("192.168.")))
        return true;
    if (!ip.startsWith(QLatin1String("172.")))
        return false;
    const QStringList parts = ip.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    bool ok = false;
    const int second = parts.at(1).toInt(&ok);
    return ok && second >= 16 && second <= 31;
}

} // namespace bw
