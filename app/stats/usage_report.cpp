/*
 * Turns an account's usage history into a JSON report that fits a byte budget. One pass over the
 * day view gathers totals, quality counters and the leading processes into a basis, which is then
 * rendered at rising levels until the encoded size fits. Rendering only reads the basis, so the
 * aggregation runs once however many levels are tried. When no level fits, a summary without lists
 * is returned, and its size is not measured.
 */
#include "stats/usage_report.h"

#include "stats/usage_aggregation.h"

namespace bw {

namespace {

// Levels run from 0 to 4. shapeOf answers 4 through its default branch, so a further level needs
// both a case there and a higher count here.
constexpr int kReportLevels = 5;
constexpr qsizetype kReportTopProcesses = 10;
constexpr qsizetype kLevel3Days = 14;

// -1 and 0 differ: 0 would write an empty array, -1 leaves the key out. With both flags false the
// report still carries a "days" key, holding an empty array.
struct LevelShape
{
    qsizetype dayProcesses; // -1: no "top_procs" key
    qsizetype targets;      // -1: no "targets" key
    bool allDays;
    bool recentDaysOnly;
};

// Detail is given up in steps: fewer names per day, then none, then only the recent days, and at
// last neither days nor targets.
LevelShape shapeOf(int level)
{
    switch (level) {
    case 0:
        return {3, 2, true, false};
    case 1:
        return {1, 1, true, false};
    case 2:
        return {-1, 1, true, false};
    case 3:
        return {-1, 1, false, true};
    default:
        return {-1, -1, false, false};
    }
}

// Targets are cut in the order they are stored; nothing is sorted here.
Json processObject(const ProcessUsage &p, qsizetype targets)
{
    Json o = Json::object();
    o["proc"] = toStd(p.process);
    o["proxy_up"] = p.proxy.up;
    o["proxy_down"] = p.proxy.down;
    o["direct_total"] = p.direct.total();
    o["samples"] = p.count;
    o["peak_hour"] = p.peakHour;
    if (targets >= 0) {
        Json list = Json::array();
        for (qsizetype i = 0; i < p.targets.size() && i < targets; ++i) {
            const TargetUsage &t = p.targets[i];
            list.push_back(Json{{"host", toStd(t.host)},
                                {"rule", toStd(t.rule)},
                                {"outbound", toStd(t.outbound)},
                                {"total", t.total()}});
        }
        o["targets"] = std::move(list);
    }
    return o;
}

Json dayObject(const DayBucket &d, qsizetype processes)
{
    Json o = Json::object();
    o["date"] = toStd(d.date);
    o["proxy_up"] = d.proxy.up;
    o["proxy_down"] = d.proxy.down;
    o["direct_total"] = d.direct.total();
    o["covered_hours"] = d.coveredHours;
    // Written only when set, so an absent key means the day was not truncated.
    if (d.truncated)
        o["truncated"] = true;
    if (processes >= 0) {
        Json list = Json::array();
        for (qsizetype i = 0; i < d.processes.size() && i < processes; ++i)
            list.push_back(Json{{"proc", toStd(d.processes[i].process)}, {"proxy_total", d.processes[i].proxy.total()}});
        o["top_procs"] = std::move(list);
    }
    return o;
}

// Replacing invalid UTF-8 keeps dump from throwing on an odd process or host name. The size holds
// for compact output only; the same report written with indentation takes more bytes than counted
// here.
qsizetype encodedSize(const Json &j)
{
    return qsizetype(j.dump(-1, ' ', false, Json::error_handler_t::replace).size());
}

} // namespace

UsageReportBasis usageReportBasis(const UsageHistory &history)
{
    UsageReportBasis b;
    b.days = buildDayView(history);
    qint64 ipc = 0, unknownBytes = 0, unknownCount = 0, unattributed = 0, truncated = 0, covered = 0;
    for (const DayBucket &d : b.days) {
        b.proxy.add(d.proxy);
        b.direct.add(d.direct);
        b.other.add(d.other);
        ipc = saturatingAdd(ipc, d.ipcUnavailableSeconds);
        unknownBytes = saturatingAdd(unknownBytes, d.typeUnknownBytes);
        unknownCount = saturatingAdd(unknownCount, d.typeUnknownCount);
        covered = saturatingAdd(covered, d.coveredHours);
        if (d.truncated)
            ++truncated;
        for (const ProcessUsage &p : d.processes) {
            // Bytes under this name count as unattributed whether they were proxied, direct or
            // other.
            if (p.process != QStringLiteral("(unknown)"))
                continue;
            unattributed = saturatingAdd(unattributed, p.proxy.total());
            unattributed = saturatingAdd(unattributed, p.direct.total());
            unattributed = saturatingAdd(unattributed, p.other.total());
        }
    }
    b.processes = topProcesses(b.days);
    b.quality = Json::object();
    b.quality["ipc_unavailable_seconds"] = ipc;
    b.quality["type_unknown_bytes"] = unknownBytes;
    b.quality["type_unknown_n"] = unknownCount;
    b.quality["reject_or_unclassified_bytes"] = b.other.total();
    b.quality["unattributed_proc_bytes_min"] = unattributed;
    b.quality["truncated_days"] = truncated;
    b.quality["covered_hours_total"] = covered;
    return b;
}

Json usageReportAtLevel(const UsageReportBasis &basis, int level)
{
    const LevelShape shape = shapeOf(level);
    Json o = Json::object();
    o["days_count"] = basis.days.size();
    o["degrade_level"] = level;
    o["total"] = Json{{"proxy_up", basis.proxy.up},   {"proxy_down", basis.proxy.down},
                      {"direct_up", basis.direct.up}, {"direct_down", basis.direct.down},
                      {"unknown_up", basis.other.up}, {"unknown_down", basis.other.down}};
    o["quality"] = basis.quality;
    Json procs = Json::array();
    for (qsizetype i = 0; i < basis.processes.size() && i < kReportTopProcesses; ++i)
        procs.push_back(processObject(basis.processes[i], shape.targets));
    o["top_procs"] = std::move(procs);
    Json days = Json::array();
    if (shape.allDays || shape.recentDaysOnly) {
        // Takes the tail of the list, so it relies on the days running oldest first. With 30 days
        // it starts at index 16; with 5 the difference is -9 and the clamp brings it to 0.
        const qsizetype first =
            shape.recentDaysOnly ? std::max<qsizetype>(0, basis.days.size() - kLevel3Days) : qsizetype(0);
        for (qsizetype i = first; i < basis.days.size(); ++i)
            days.push_back(dayObject(basis.days[i], shape.dayProcesses));
    }
    o["days"] = std::move(days);
    return o;
}

Json buildUsageReport(const UsageHistory &history, qint64 budgetBytes)
{
    const UsageReportBasis basis = usageReportBasis(history);
    for (int level = 0; level < kReportLevels; ++level) {
        Json report = usageReportAtLevel(basis, level);
        if (encodedSize(report) <= budgetBytes)
            return report;
    }
    // The totals here lack the unknown_up and unknown_down pair; their sum is still found in
    // quality as reject_or_unclassified_bytes.
    Json o = Json::object();
    o["summary_only"] = true;
    o["degrade_level"] = 5;
    o["days_count"] = basis.days.size();
    o["total"] = Json{{"proxy_up", basis.proxy.up},
                      {"proxy_down", basis.proxy.down},
                      {"direct_up", basis.direct.up},
                      {"direct_down", basis.direct.down}};
    o["quality"] = basis.quality;
    return o;
}

} // namespace bw
