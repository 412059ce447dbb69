/*
 * Collects traffic observations in the bucket of the current UTC hour and folds hours into local
 * calendar days. A recorder first gets the open bucket from currentHourBucket, which closes the
 * previous hour and trims the window when the hour has moved on, and then hands it to
 * addTrafficDelta. One fold, foldHour, has two users: rollUpOldHours moves old hours into the
 * stored days for good, while buildDayView folds into a copy. Caps bound the detail at several
 * stages; what the remote cap takes out stays as a sum in the hour's overflow, so proxied totals
 * survive the loss of detail.
 */
#include "stats/usage_aggregation.h"

#include "platform/clock.h"
#include "stats/clamp_utf8.h"

#include <QDate>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <map>

namespace bw {

namespace {

const QString kUnknown = QStringLiteral("(unknown)");

qint64 hourOfMs(qint64 ms)
{
    // Floor, also before 1970.
    qint64 q = ms / kMsPerHour;
    // Division truncates toward zero, so -1 ms gives quotient 0 and remainder -1; the step down
    // puts it in hour -1, where it belongs.
    if (ms % kMsPerHour < 0)
        --q;
    return q;
}

// A stored hour number is outside input: its start saturates instead of wrapping.
qint64 hourStartMs(qint64 hour)
{
    qint64 out = 0;
    // The factor is positive, so the sign of the hour alone tells which end of the range was
    // passed.
    if (__builtin_mul_overflow(hour, kMsPerHour, &out))
        return hour > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return out;
}

QDateTime localAt(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms);
}

// Ranks processes for eviction from a full hour. All three route classes count here, while
// sortProcesses looks at proxied bytes only.
qint64 processSum(const HourProcessUsage &p)
{
    return saturatingAdd(saturatingAdd(p.proxy.total(), p.direct.total()), p.other.total());
}

// Starting from the overflow makes the result independent of capping: remotes of 100 and 30 bytes
// give 130, and so does one remote of 100 with 30 moved to the overflow.
UpDownBytes proxiedOf(const HourBucket &hour)
{
    UpDownBytes proxied = hour.overflow;
    for (const auto &[key, r] : hour.remotes)
        proxied.add(r.up, r.down);
    return proxied;
}

// Only proxied bytes decide the rank, so a process with much direct traffic and no proxied traffic
// ends up last. Later cuts to the first five or ten depend on this order.
void sortProcesses(QList<ProcessUsage> &processes)
{
    std::sort(processes.begin(), processes.end(),
              [](const ProcessUsage &a, const ProcessUsage &b) { return a.proxy.total() > b.proxy.total(); });
}

qsizetype indexOfProcess(const QList<ProcessUsage> &processes, const QString &name)
{
    for (qsizetype i = 0; i < processes.size(); ++i)
        if (processes.at(i).process == name)
            return i;
    return -1;
}

// Finds the process or appends one with zero counters. The reference points into day.processes, so
// it must not be used after the list grows, shrinks or is sorted.
ProcessUsage &processOf(DayBucket &day, const QString &name)
{
    qsizetype at = indexOfProcess(day.processes, name);
    if (at < 0) {
        ProcessUsage fresh;
        fresh.process = name;
        day.processes.append(fresh);
        at = day.processes.size() - 1;
    }
    return day.processes[at];
}

// Borrows remoteKey for its separators: host, rule and outbound fill the first three slots and the
// last stays empty. Such keys only compare with each other, not with the keys of hour.remotes.
QString targetKey(const TargetUsage &t)
{
    return remoteKey(t.host, t.rule, t.outbound, QString());
}

TargetUsage targetOf(const RemoteUsage &r)
{
    return {r.host, r.rule, r.outbound, r.up, r.down};
}

// The hour's remote entries per process, as targets, in insertion order.
QHash<QString, QList<TargetUsage>> targetsByProcess(const HourBucket &hour)
{
    QHash<QString, QList<TargetUsage>> out;
    for (const auto &[key, r] : hour.remotes)
        out[r.process].append(targetOf(r));
    return out;
}

// In rollUp, curves and targets wait in the FoldBatch until all hours are in; in view they go
// straight into the day and the batch stays unused.
enum class FoldMode { rollUp, view };

// What one fold collected per day beyond the day's own figures.
struct FoldBatch
{
    // Day key -> process -> proxied total per local hour of day.
    QHash<QString, OrderedMap<QString, HourlyCurve>> curves;
    // Day key -> process -> targets combined by (host, rule, outbound).
    QHash<QString, QHash<QString, OrderedMap<QString, TargetUsage>>> targets;
};

// Adds one hour to its local day, creating the day if needed. Everything is added on top, so an
// hour folded twice into the same days counts twice.
void foldHour(std::map<QString, DayBucket> &days, const HourBucket &hour, FoldMode mode, FoldBatch &batch)
{
    const QDateTime t = localAt(hourStartMs(hour.hour));
    const QString key = dayKeyOf(t);
    // A stored hour far outside the calendar gives no valid time; its bytes
    // still land in a slot rather than beside the curve.
    const int hod = std::clamp(t.time().hour(), 0, 23);
    auto found = days.find(key);
    if (found == days.end()) {
        DayBucket fresh;
        fresh.date = key;
        // Seconds to minutes: 7200 becomes 120. The offset is taken from the hour that creates the
        // day and is not touched by later hours, even if the clock changes during the day.
        fresh.tzOffsetMinutes = t.offsetFromUtc() / 60;
        found = days.emplace(key, std::move(fresh)).first;
    }
    DayBucket &day = found->second;

    const UpDownBytes proxied = proxiedOf(hour);
    day.proxy.add(proxied);
    day.direct.add(hour.direct);
    day.other.add(hour.other);
    day.hourlyProxyUp[hod] = saturatingAdd(day.hourlyProxyUp[hod], proxied.up);
    day.hourlyProxyDown[hod] = saturatingAdd(day.hourlyProxyDown[hod], proxied.down);
    day.ipcUnavailableSeconds = saturatingAdd(day.ipcUnavailableSeconds, hour.ipcUnavailableSeconds);
    day.typeUnknownBytes = saturatingAdd(day.typeUnknownBytes, hour.typeUnknownBytes);
    day.typeUnknownCount = saturatingAdd(day.typeUnknownCount, hour.typeUnknownCount);
    // In the view an overflow count above zero is enough to mark the day as truncated; in a
    // roll-up only the hour's own flag decides.
    day.truncated = day.truncated || hour.truncated || (mode == FoldMode::view && hour.overflowCount > 0);
    // Counts folded buckets, not traffic: an hour that only holds unavailable seconds counts as
    // well.
    day.coveredHours = saturatingAdd(day.coveredHours, 1);

    for (const auto &[name, hp] : hour.processes) {
        ProcessUsage &p = processOf(day, name);
        p.proxy.add(hp.proxy);
        p.direct.add(hp.direct);
        p.other.add(hp.other);
        p.count = saturatingAdd(p.count, hp.count);
        const qint64 total = hp.proxy.total();
        if (mode == FoldMode::rollUp) {
            // Two UTC hours can share one local slot when the clock goes back. With 30 and 40
            // bytes the slot holds 70, so the roll-up looks for the peak only after all hours are
            // summed.
            auto &perProcess = batch.curves[key];
            HourlyCurve curve = perProcess.value(name, HourlyCurve{});
            curve[hod] = saturatingAdd(curve[hod], total);
            perProcess.insert(name, curve);
        } else {
            // The view compares single hours with the peak so far, which may come from the stored
            // day. On a tie the earlier peak stays.
            if (total > p.peakBytes) {
                p.peakBytes = total;
                p.peakHour = hod;
            }
            HourlyCurve curve = day.processHourly.value(name, HourlyCurve{});
            curve[hod] = saturatingAdd(curve[hod], total);
            day.processHourly.insert(name, curve);
        }
    }

    if (mode == FoldMode::rollUp) {
        // Targets are summed over all old hours before mergeTargets cuts the list to six, so a
        // target that is small in each hour but steady over the day can still make the list.
        auto &perProcess = batch.targets[key];
        for (const auto &[rk, r] : hour.remotes) {
            auto &combined = perProcess[r.process];
            const TargetUsage add = targetOf(r);
            TargetUsage sum = combined.value(targetKey(add), TargetUsage{add.host, add.rule, add.outbound, 0, 0});
            sum.up = saturatingAdd(sum.up, add.up);
            sum.down = saturatingAdd(sum.down, add.down);
            combined.insert(targetKey(add), sum);
        }
    } else {
        // Sorted after each hour, so the list is in order once the last hour is folded;
        // buildDayView takes its leading processes from the front.
        sortProcesses(day.processes);
        const auto targets = targetsByProcess(hour);
        for (auto &p : day.processes)
            if (const auto it = targets.constFind(p.process); it != targets.cend())
                p.targets = mergeTargets(p.targets, *it);
    }
}

// If two stored days carry the same date, the later one replaces the earlier. The map sorts by
// key, and dayKeyOf pads its numbers, so this is also date order.
std::map<QString, DayBucket> daysByDate(const QList<DayBucket> &list)
{
    std::map<QString, DayBucket> days;
    for (const auto &d : list)
        days.insert_or_assign(d.date, d);
    return days;
}

// Moves the buckets out, so the map's days must not be read afterwards.
QList<DayBucket> sortedDays(std::map<QString, DayBucket> &days)
{
    QList<DayBucket> out;
    out.reserve(qsizetype(days.size()));
    for (auto &[key, day] : days)
        out.append(std::move(day));
    return out;
}

} // namespace

HourBucket &currentHourBucket(UsageHistory &history, const MarkHistoryDirty &markDirty)
{
    const qint64 nowHour = hourOfMs(clock().nowMs());
    if (!history.hours.isEmpty() && history.hours.last().hour == nowHour)
        return history.hours.last();
    // An hour in which nothing was recorded leaves no bucket behind, so idle hours do not fill the
    // history.
    if (!history.hours.isEmpty() && isEmptyHour(history.hours.last()))
        history.hours.removeLast();
    // The closing hour shrinks from up to 256 remotes to the 20 largest. A compacted hour has been
    // through this already and is skipped.
    if (!history.hours.isEmpty() && !history.hours.last().compacted)
        capRemotes(history.hours.last(), kClosedHourRemoteCap);
    // Must come before the append: the roll-up may replace the whole hour list, which would
    // invalidate a reference taken earlier.
    trimWindow(&history, markDirty);
    HourBucket fresh;
    fresh.hour = nowHour;
    history.hours.append(std::move(fresh));
    return history.hours.last();
}

// Records one observation twice: under its process for every route class, and then either under
// its remote (proxy) or in the hour's direct or other sum. Mind the parameter order: down comes
// second, up last.
void addTrafficDelta(HourBucket &hour, qint64 downBytes, const QString &host, const QString &outbound,
                     const QString &processLabel, TrafficRouteClass kind, const QString &ruleText, qint64 upBytes)
{
    // A negative delta counts as zero without spoiling the other direction: up -5 and down 20
    // records 20 bytes down.
    const qint64 up = std::max<qint64>(upBytes, 0);
    const qint64 down = std::max<qint64>(downBytes, 0);
    if (up == 0 && down == 0)
        return;
    const QString name = processLabel.isEmpty() ? kUnknown : clampUtf8(processLabel, 64);

    if (!hour.processes.contains(name)) {
        // A full hour gives up its smallest process to make room, so the size stays at the cap.
        // The evicted bytes leave only the process list; the hour's remotes and sums keep them.
        if (hour.processes.size() >= kHourProcessCap) {
            QString smallest;
            qint64 smallestSum = 0;
            bool first = true;
            for (const auto &[key, p] : hour.processes) {
                const qint64 sum = processSum(p);
                if (first || sum < smallestSum) {
                    smallest = key;
                    smallestSum = sum;
                    first = false;
                }
            }
            hour.processes.remove(smallest);
            hour.truncated = true;
        }
        HourProcessUsage fresh;
        fresh.process = name;
        hour.processes.insert(name, fresh);
    }
    // Works on a copy, so the changed entry must be inserted again below to take effect.
    HourProcessUsage entry = hour.processes.value(name);
    switch (kind) {
    case TrafficRouteClass::proxy:
        entry.proxy.add(up, down);
        break;
    case TrafficRouteClass::direct:
        entry.direct.add(up, down);
        break;
    case TrafficRouteClass::reject:
    case TrafficRouteClass::unknown:
        entry.other.add(up, down);
        break;
    }
    entry.count = saturatingAdd(entry.count, 1);
    hour.processes.insert(name, entry);

    switch (kind) {
    case TrafficRouteClass::proxy: {
        const QString hostText = clampUtf8(host.isEmpty() ? kUnknown : host, 100);
        // Built from the clamped texts, so hosts that become equal by clamping share one entry.
        const QString key = remoteKey(name, hostText, outbound, ruleText);
        if (hour.remotes.contains(key)) {
            RemoteUsage r = hour.remotes.value(key);
            r.up = saturatingAdd(r.up, up);
            r.down = saturatingAdd(r.down, down);
            r.count = saturatingAdd(r.count, 1);
            hour.remotes.insert(key, r);
            return;
        }
        if (hour.remotes.size() >= kOpenHourRemoteCap) {
            QString smallestKey;
            RemoteUsage smallest;
            bool first = true;
            for (const auto &[k, r] : hour.remotes) {
                if (first || r.total() < smallest.total()) {
                    smallestKey = k;
                    smallest = r;
                    first = false;
                }
            }
            hour.truncated = true;
            // A newcomer must beat the smallest entry. If that holds 50 bytes, a delta of 50 goes
            // to the overflow, while 51 takes the place and the old entry moves to the overflow
            // with its bytes and its whole count.
            if (saturatingAdd(up, down) <= smallest.total()) {
                hour.overflow.add(up, down);
                hour.overflowCount = saturatingAdd(hour.overflowCount, 1);
                return;
            }
            hour.remotes.remove(smallestKey);
            hour.overflow.add(smallest.up, smallest.down);
            hour.overflowCount = saturatingAdd(hour.overflowCount, smallest.count);
        }
        hour.remotes.insert(key, RemoteUsage{name, hostText, outbound, ruleText, up, down, 1});
        return;
    }
    case TrafficRouteClass::direct:
        hour.direct.add(up, down);
        return;
    case TrafficRouteClass::reject:
    case TrafficRouteClass::unknown:
        hour.other.add(up, down);
        return;
    }
}

// Adds a fixed 60 seconds per call, so it relies on being called once a minute. It opens the hour
// even without traffic, and that hour then no longer counts as empty.
void addIpcUnavailableMinute(UsageHistory *history, const MarkHistoryDirty &markDirty)
{
    if (!history)
        return;
    HourBucket &hour = currentHourBucket(*history, markDirty);
    hour.ipcUnavailableSeconds = saturatingAdd(hour.ipcUnavailableSeconds, 60);
    if (markDirty)
        markDirty();
}

// The compacted flag is left out on purpose of the test: an hour that was capped but holds nothing
// is still empty.
bool isEmptyHour(const HourBucket &hour)
{
    return hour.remotes.isEmpty() && hour.processes.isEmpty() && hour.overflow.total() == 0 && hour.overflowCount == 0
        && hour.direct.total() == 0 && hour.other.total() == 0 && hour.ipcUnavailableSeconds == 0
        && hour.typeUnknownBytes == 0 && hour.typeUnknownCount == 0 && !hour.truncated;
}

void trimWindow(UsageHistory *history, const MarkHistoryDirty &markDirty)
{
    if (!history)
        return;
    // Read once, so that the hour cutoff and today's date come from the same moment.
    const qint64 nowMs = clock().nowMs();
    // With the current hour at 1000 the cutoff is 952: hour 952 stays in detail, hour 951 is
    // rolled up.
    const qint64 cutoffHour = hourOfMs(nowMs) - kDetailHours;
    for (auto &hour : history->hours)
        if (hour.hour < cutoffHour && !hour.compacted)
            capRemotes(hour, kClosedHourRemoteCap);
    rollUpOldHours(*history, cutoffHour);
    // dropOldDays stands first in the condition because it must run even when no callback is set.
    if (dropOldDays(*history, dayKeyOf(localAt(nowMs))) && markDirty)
        markDirty();
}

void rollUpOldHours(UsageHistory &history, qint64 cutoffHour)
{
    QList<HourBucket> old;
    QList<HourBucket> kept;
    for (auto &hour : history.hours)
        (hour.hour < cutoffHour ? old : kept).append(hour);
    // Without old hours the stored days are left alone, including their order and their process
    // lists.
    if (old.isEmpty())
        return;
    history.hours = std::move(kept);

    std::map<QString, DayBucket> days = daysByDate(history.days);
    FoldBatch batch;
    for (const auto &hour : old)
        foldHour(days, hour, FoldMode::rollUp, batch);

    // Days before the cutoff's local day get no more hours in the normal course and can be cut to
    // ten processes. The cutoff's own day is still filling up, and a process that is small now may
    // yet grow.
    const QString completedBefore = dayKeyOf(localAt(hourStartMs(cutoffHour)));
    for (auto &[key, day] : days) {
        sortProcesses(day.processes);
        if (day.date < completedBefore && day.processes.size() > 10) {
            day.processes.resize(10);
            day.truncated = true;
        }
        const auto curves = batch.curves.value(key);
        const auto targets = batch.targets.value(key);
        for (auto &p : day.processes) {
            if (curves.contains(p.process)) {
                const HourlyCurve curve = curves.value(p.process);
                int bestSlot = -1;
                qint64 best = 0;
                for (int slot = 0; slot < 24; ++slot) {
                    if (curve[slot] > best) {
                        best = curve[slot];
                        bestSlot = slot;
                    }
                }
                // The best slot covers only the hours of this batch; it replaces the stored peak
                // only when larger, and hour and bytes change together.
                if (bestSlot >= 0 && best > p.peakBytes) {
                    p.peakHour = bestSlot;
                    p.peakBytes = best;
                }
            }
            if (const auto it = targets.constFind(p.process); it != targets.cend()) {
                QList<TargetUsage> more;
                for (const auto &[tk, t] : *it)
                    more.append(t);
                p.targets = mergeTargets(p.targets, more);
            }
        }
        // A day that got no process curves from this batch keeps its stored curves as they are.
        if (!curves.isEmpty()) {
            // The list is sorted by now, so its first five entries are the leaders. Their curves
            // grow by this batch, and the curve of a process that fell out of the five is removed.
            QSet<QString> leading;
            for (qsizetype i = 0; i < std::min<qsizetype>(5, day.processes.size()); ++i) {
                const QString &name = day.processes.at(i).process;
                leading.insert(name);
                if (!curves.contains(name))
                    continue;
                HourlyCurve curve = day.processHourly.value(name, HourlyCurve{});
                const HourlyCurve add = curves.value(name);
                for (int slot = 0; slot < 24; ++slot)
                    curve[slot] = saturatingAdd(curve[slot], add[slot]);
                day.processHourly.insert(name, curve);
            }
            for (const QString &name : day.processHourly.keys())
                if (!leading.contains(name))
                    day.processHourly.remove(name);
        }
    }
    history.days = sortedDays(days);
}

bool dropOldDays(UsageHistory &history, const QString &today)
{
    const QDate date = QDate::fromString(today, QStringLiteral("yyyy-MM-dd"));
    // An unusable date removes nothing, since a wrong limit could wipe out stored days.
    if (today.size() != 10 || !date.isValid())
        return false;
    const QDateTime midnight(date, QTime(0, 0));
    // Today and the 89 days before it stay, 90 keys in all when no clock change lies between. The
    // limit is a key as well, so plain text comparison finds the older days.
    const QString oldest = dayKeyOf(midnight.addMSecs(-89LL * 24 * kMsPerHour));
    const qsizetype before = history.days.size();
    history.days.removeIf([&](const DayBucket &d) { return d.date < oldest; });
    return history.days.size() != before;
}

// The padding matters: month 3 and day 5 become 03 and 05, which makes text order equal date
// order. The map, the cutoff and the day limit all compare keys as text.
QString dayKeyOf(const QDateTime &localTime)
{
    const QDate d = localTime.date();
    return QStringLiteral("%1-%2-%3")
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.day(), 2, 10, QLatin1Char('0'));
}

// Adds up equal targets from both lists and keeps the six largest: A 100 merged with A 50 and B
// 120 gives A 150, B 120. Bytes of targets that are cut remain in the process totals.
QList<TargetUsage> mergeTargets(const QList<TargetUsage> &existing, const QList<TargetUsage> &more)
{
    if (existing.isEmpty() && more.isEmpty())
        return {};
    OrderedMap<QString, TargetUsage> combined;
    for (const QList<TargetUsage> *list : {&existing, &more}) {
        for (const auto &t : *list) {
            const QString key = targetKey(t);
            TargetUsage sum = combined.value(key, TargetUsage{t.host, t.rule, t.outbound, 0, 0});
            sum.up = saturatingAdd(sum.up, t.up);
            sum.down = saturatingAdd(sum.down, t.down);
            combined.insert(key, sum);
        }
    }
    QList<TargetUsage> out;
    for (const auto &[key, t] : combined)
        out.append(t);
    std::sort(out.begin(), out.end(), [](const TargetUsage &a, const TargetUsage &b) { return a.total() > b.total(); });
    if (out.size() > 6)
        out.resize(6);
    return out;
}

QList<DayBucket> buildDayView(const UsageHistory &history)
{
    // The records are plain values, so this copy shares nothing the fold
    // could change in the stored days.
    std::map<QString, DayBucket> days = daysByDate(history.days);
    FoldBatch unused;
    for (const auto &hour : history.hours)
        foldHour(days, hour, FoldMode::view, unused);
    for (auto &[key, day] : days) {
        // The test is on five curves but the cut is on ten processes: a day with 12 curves keeps
        // those of its ten leading processes, a day with five or fewer keeps all.
        if (day.processHourly.size() <= 5)
            continue;
        QSet<QString> leading;
        for (qsizetype i = 0; i < std::min<qsizetype>(10, day.processes.size()); ++i)
            leading.insert(day.processes.at(i).process);
        for (const QString &name : day.processHourly.keys())
            if (!leading.contains(name))
                day.processHourly.remove(name);
    }
    return sortedDays(days);
}

// Sums each process over all given days, without a cut at the end. The peak is not summed: it is
// the largest peak of a single day, with that day's hour.
QList<ProcessUsage> topProcesses(const QList<DayBucket> &days)
{
    QList<ProcessUsage> merged;
    for (const auto &day : days) {
        for (const auto &p : day.processes) {
            qsizetype at = indexOfProcess(merged, p.process);
            if (at < 0) {
                ProcessUsage fresh;
                fresh.process = p.process;
                merged.append(fresh);
                at = merged.size() - 1;
            }
            // Taken only after a possible append, which could move the list's elements.
            ProcessUsage &m = merged[at];
            m.proxy.add(p.proxy);
            m.direct.add(p.direct);
            m.other.add(p.other);
            m.count = saturatingAdd(m.count, p.count);
            if (p.peakBytes > m.peakBytes) {
                m.peakBytes = p.peakBytes;
                m.peakHour = p.peakHour;
            }
            if (!p.targets.isEmpty())
                m.targets = mergeTargets(m.targets, p.targets);
        }
    }
    sortProcesses(merged);
    return merged;
}

} // namespace bw
