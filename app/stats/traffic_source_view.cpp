/*
 * Turns a usage history into what the traffic-source page shows, and that view into a text report.
 * Day buckets are built once, indexed by date, and picked by the range's calendar keys or by a
 * single selected day. Totals, notes and process rows follow that pick, while the chart keeps
 * covering the whole range. The report reads only the finished view, so its figures agree with the
 * page.
 */
#include "stats/traffic_source_view.h"

#include "platform/clock.h"
#include "stats/usage_aggregation.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace bw {
namespace {

const QString kUnknownProcess = QStringLiteral("(unknown)");

// Pads to two places: 7 becomes "07", while 12 stays as it is.
QString twoDigits(qint64 n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// The calendar days of the range, oldest first, ending with today. Counting
// back by calendar day rather than by 24 hours keeps a day from going missing
// across a daylight-saving change.
QStringList rangeKeys(const QDateTime &now, int n)
{
    const QString todayKey = dayKeyOf(now);
    QDate today = QDate::fromString(todayKey, Qt::ISODate);
    if (!today.isValid())
        today = now.date();
    QStringList keys;
    // For n = 7 the offsets run from 6 down to 0, so today is the last key; the caller relies on
    // that. startOfDay also copes with days on which midnight doesn't exist.
    for (int i = n - 1; i >= 0; --i)
        keys.append(dayKeyOf(today.addDays(-i).startOfDay()));
    return keys;
}

// Returns none when no hour has a byte, so an idle day gets no label instead of a false peak at
// hour 0. Among equal hours the earliest is kept.
std::optional<QString> dayPeakLabel(const DayBucket &day)
{
    int peak = 0;
    qint64 best = 0;
    for (int h = 0; h < 24; ++h) {
        const qint64 total = saturatingAdd(day.hourlyProxyUp[h], day.hourlyProxyDown[h]);
        // A later hour wins only when strictly larger.
        if (h == 0 || total > best) {
            peak = h;
            best = total;
        }
    }
    if (best < 1)
        return std::nullopt;
    return QStringLiteral("高峰 ") + twoDigits(peak) + QStringLiteral(":00–") + twoDigits((peak + 1) % 24)
           + QStringLiteral(":59");
}

QString chartTitleOf(TrafficRange range)
{
    switch (range) {
    case TrafficRange::month:
        return QStringLiteral("最近 90 天 · 每日代理流量");
    case TrafficRange::week:
        return QStringLiteral("最近 7 天 · 每日代理流量");
    case TrafficRange::day:
        // The day range leaves the switch for the final return, which also gives any unlisted
        // value a title.
        break;
    }
    return QStringLiteral("今天 · 每小时代理流量");
}

QString overviewRangeLabel(TrafficRange range)
{
    switch (range) {
    case TrafficRange::month:
        return QStringLiteral("最近 90 天");
    case TrafficRange::week:
        return QStringLiteral("最近 7 天");
    case TrafficRange::day:
        break;
    }
    return QStringLiteral("今天（0 点起）");
}

} // namespace

QString trafficRangeLabel(TrafficRange range)
{
    switch (range) {
    case TrafficRange::day:
        return QStringLiteral("今天");
    case TrafficRange::week:
        return QStringLiteral("7 天");
    case TrafficRange::month:
        break;
    }
    return QStringLiteral("90 天");
}

int trafficRangeDays(TrafficRange range)
{
    switch (range) {
    case TrafficRange::day:
        return 1;
    case TrafficRange::week:
        return 7;
    case TrafficRange::month:
        break;
    }
    return 90;
}

// The largest unit that fits is chosen by powers of 1024, with one decimal above plain bytes: 1023
// gives "1023 B" and 1536 gives "1.5 KB".
QString formatTrafficBytes(qint64 bytes)
{
    constexpr qint64 kKb = 1024;
    constexpr qint64 kMb = kKb * 1024;
    constexpr qint64 kGb = kMb * 1024;
    if (bytes >= kGb)
        return QString::number(double(bytes) / double(kGb), 'f', 1) + QStringLiteral(" GB");
    if (bytes >= kMb)
        return QString::number(double(bytes) / double(kMb), 'f', 1) + QStringLiteral(" MB");
    if (bytes >= kKb)
        return QString::number(double(bytes) / double(kKb), 'f', 1) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" B");
}

TrafficSourceView buildTrafficSourceView(const UsageHistory &history, TrafficRange range,
                                         const std::optional<QString> &selectedDayKey)
{
    TrafficSourceView view;
    const QList<DayBucket> days = buildDayView(history);
    // With no buckets at all, the view returns early without bars, rows or a day detail.
    if (days.isEmpty()) {
        view.chartTitle = QStringLiteral("暂无数据");
        view.rangeLabel = QStringLiteral("暂无数据");
        view.isEmpty = true;
        return view;
    }

    const QDateTime now = clock().localNow();
    const QStringList keys = rangeKeys(now, trafficRangeDays(range));
    const QString todayKey = keys.last();

    QHash<QString, qsizetype> byDate;
    // Should a date occur twice, the later bucket replaces the earlier one in the index.
    for (qsizetype i = 0; i < days.size(); ++i)
        byDate.insert(days[i].date, i);
    // The pointers refer into days, which must stay alive and unchanged while they are in use.
    auto dayAt = [&](const QString &key) -> const DayBucket * {
        const auto it = byDate.constFind(key);
        return it == byDate.cend() ? nullptr : &days[*it];
    };

    QList<DayBucket> chosen;
    for (const QString &key : keys)
        if (const DayBucket *d = dayAt(key))
            chosen.append(*d);
    // The lookup covers every built day, not just the range. A selected day without a bucket
    // leaves the range totals in place, though its bar may still be marked below.
    const DayBucket *selected = selectedDayKey ? dayAt(*selectedDayKey) : nullptr;
    // The selected pointer refers to days rather than chosen, so replacing chosen here doesn't
    // invalidate it.
    if (selected)
        chosen = {*selected};

    qint64 unavailableSeconds = 0;
    qint64 unknownBytes = 0;
    bool anyTruncated = false;
    for (const DayBucket &d : chosen) {
        view.proxy.add(d.proxy);
        view.direct.add(d.direct);
        // Saturating sums stop at the limit instead of overflowing, which would be undefined for a
        // signed integer.
        unavailableSeconds = saturatingAdd(unavailableSeconds, d.ipcUnavailableSeconds);
        unknownBytes = saturatingAdd(unknownBytes, d.typeUnknownBytes);
        anyTruncated = anyTruncated || d.truncated;
    }
    const QList<ProcessUsage> processes = topProcesses(chosen);

    // Hour bars get no day key, so they can't be selected. If today has no bucket, 24 zero bars
    // are still drawn and none is marked unrecorded.
    if (range == TrafficRange::day) {
        const DayBucket *today = dayAt(todayKey);
        for (int h = 0; h < 24; ++h) {
            TrafficBar bar;
            bar.label = h % 6 == 0 ? QString::number(h) : QString();
            if (today) {
                bar.up = today->hourlyProxyUp[h];
                bar.down = today->hourlyProxyDown[h];
            }
            view.bars.append(bar);
        }
    } else {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            const QString &key = keys[i];
            TrafficBar bar;
            // Up to 7 bars are all labelled. With 90, every fifth from 0 to 85 plus the last at 89
            // get text, 19 labels in total.
            const bool labelled = keys.size() <= 7 || i % 5 == 0 || i == keys.size() - 1;
            if (labelled)
                bar.label = key.mid(5).replace(QLatin1Char('-'), QLatin1Char('/'));
            if (const DayBucket *d = dayAt(key)) {
                bar.up = d->proxy.up;
                bar.down = d->proxy.down;
            } else {
                // Marks a day with no bucket, which the page can then tell apart from a recorded
                // day with zero traffic.
                bar.unrecorded = true;
            }
            bar.dayKey = key;
            view.bars.append(bar);
            if (selectedDayKey && key == *selectedDayKey)
                view.selectedBarIndex = int(i);
        }
    }

    if (selected) {
        TrafficDayDetail detail;
        detail.dayKey = selected->date;
        detail.hourlyUp = selected->hourlyProxyUp;
        detail.hourlyDown = selected->hourlyProxyDown;
        detail.processHourly = selected->processHourly;
        detail.coveredHours = selected->coveredHours;
        // Searches the stored day buckets, not the built list, so a day found only in the built
        // list stays false.
        detail.summarizedByDay = std::any_of(history.days.cbegin(), history.days.cend(),
                                             [&](const DayBucket &d) { return d.date == selected->date; });
        detail.peakLabel = dayPeakLabel(*selected);
        view.dayDetail = std::move(detail);
    }

    QStringList notes;
    // Exactly 60 seconds adds no note. Above that, minutes are rounded to the nearest: 61 seconds
    // reads as 1 and 90 as 2.
    if (unavailableSeconds > 60)
        notes.append(QStringLiteral("有 %1 分钟未能读取连接数据").arg(std::llround(double(unavailableSeconds) / 60.0)));
    if (unknownBytes > 0)
        notes.append(QStringLiteral("部分目标因入口类型未知未归因（") + formatTrafficBytes(unknownBytes)
                     + QStringLiteral("）"));
    if (anyTruncated)
        notes.append(QStringLiteral("部分低流量目标已合并为「其他」"));
    if (!notes.isEmpty())
        view.gapsText = notes.join(QStringLiteral("；")) + QStringLiteral("。缺口不代表没有流量。");

    // Takes the last hour entry as the newest, so the hours must be in ascending order. The time
    // shown is that hour's start, and a history without hour entries leaves it unset.
    if (!history.hours.isEmpty()) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(history.hours.last().hour * kMsPerHour);
        view.updatedAt = at.toString(QStringLiteral("HH:mm"));
    }

    // Checks the full process list, so the flag can be set even when the unknown process falls
    // outside the ten rows below.
    view.hasUnknownProcess = std::any_of(processes.cbegin(), processes.cend(),
                                         [](const ProcessUsage &p) { return p.process == kUnknownProcess; });

    // Rows keep the order topProcesses returned and end after ten. A negative peakHour means no
    // peak, and the first target is taken as the top one.
    for (qsizetype i = 0; i < processes.size() && i < 10; ++i) {
        const ProcessUsage &p = processes[i];
        TrafficSourceRow row;
        row.name = p.process;
        row.proxy = p.proxy;
        row.direct = p.direct;
        if (p.peakHour >= 0)
            row.peakLabel = QStringLiteral("高峰 ") + twoDigits(p.peakHour) + QStringLiteral(":00 时段");
        if (!p.targets.isEmpty())
            row.topTarget = p.targets.first();
        view.rows.append(row);
    }

    view.chartTitle = chartTitleOf(range);
    view.rangeLabel = selected ? selected->date + QStringLiteral("（单日）") : overviewRangeLabel(range);
    // Direct traffic or a listed process alone is enough to make the view count as non-empty.
    view.isEmpty = view.proxy.isZero() && view.direct.isZero() && processes.isEmpty();
    return view;
}

// Keeps the first five curves in their stored order without sorting, so which processes appear
// depends on how processHourly was filled.
QList<std::pair<QString, HourlyCurve>> dayDetailCurves(const TrafficDayDetail &detail)
{
    QList<std::pair<QString, HourlyCurve>> out;
    for (const auto &[name, curve] : detail.processHourly) {
        if (out.size() == 5)
            break;
        out.append({name, curve});
    }
    return out;
}

// Lists the same rows as the view, numbered from 1, and ends every line with a newline, the last
// one included.
QString buildTrafficSourceReport(const TrafficSourceView &view)
{
    const auto f = formatTrafficBytes;
    QString out;
    auto line = [&out](const QString &text) { out += text + QLatin1Char('\n'); };
    line(QStringLiteral("流量来源诊断（当前设备 · 抽样数据）"));
    line(QStringLiteral("范围：") + view.rangeLabel);
    line(QStringLiteral("经代理：") + f(view.proxy.total()) + QStringLiteral("（上传 ") + f(view.proxy.up)
         + QStringLiteral(" · 下载 ") + f(view.proxy.down) + QStringLiteral("）"));
    line(QStringLiteral("直连：") + f(view.direct.total()));
    line(QString());
    line(QStringLiteral("主要代理流量来源："));
    for (qsizetype i = 0; i < view.rows.size(); ++i) {
        const TrafficSourceRow &row = view.rows[i];
        QString text = QString::number(i + 1) + QStringLiteral(". ") + row.name + QStringLiteral("  ")
                       + f(row.proxy.total()) + QStringLiteral("（↑") + f(row.proxy.up) + QStringLiteral(" ↓")
                       + f(row.proxy.down) + QStringLiteral("）");
        if (row.peakLabel)
            text += QStringLiteral("  ") + *row.peakLabel;
        line(text);
        if (row.topTarget) {
            QString target = QStringLiteral("   主要访问 ") + row.topTarget->host;
            // An empty rule or outbound drops its whole label, so the line doesn't end in a bare
            // heading.
            if (!row.topTarget->rule.isEmpty())
                target += QStringLiteral(" · 规则 ") + row.topTarget->rule;
            if (!row.topTarget->outbound.isEmpty())
                target += QStringLiteral(" · 线路 ") + row.topTarget->outbound;
            line(target);
        }
    }
    if (view.gapsText) {
        line(QString());
        line(QStringLiteral("数据缺口：") + *view.gapsText);
    }
    line(QString());
    line(QStringLiteral("说明：本报告来自 60 秒低频抽样，是持续流量的线索，不是套餐计费凭证；数字通常低于套餐实际用量（短时连接可能未被记录，且不含协议开销与线路倍率），不能用于流量对账。"));
    return out;
}

} // namespace bw
