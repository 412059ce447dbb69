// The traffic-source page's figures and report, derived from seeded histories
// in a fixed zone east of UTC so that local days and UTC hours differ.

#include "stats/traffic_source_view.h"

#include "stats/usage_aggregation.h"
#include "support/fake_clock.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::ScopedFakeClock;

// 2024-05-01 12:30 local (Asia/Shanghai).
const qint64 kViewNowMs = QDateTime::fromString(QStringLiteral("2024-05-01T12:30:00+08:00"), Qt::ISODate)
                          .toMSecsSinceEpoch();

// Puts the day's whole proxy traffic into hour 9, so the hourly values add up to the total and a
// test knows which bar to look at. A day without traffic keeps empty hours but still counts as
// stored and fully covered.
DayBucket dayOf(const QString &date, qint64 up, qint64 down)
{
    DayBucket d;
    d.date = date;
    d.proxy = {up, down};
    d.coveredHours = 24;
    if (up || down) {
        d.hourlyProxyUp[9] = up;
        d.hourlyProxyDown[9] = down;
    }
    return d;
}

// The default peak hour of -1 stands for no peak, and such a row gets no peak label.
ProcessUsage processOf(const QString &name, qint64 up, qint64 down, qint64 peakHour = -1)
{
    ProcessUsage p;
    p.process = name;
    p.proxy = {up, down};
    p.peakHour = peakHour;
    p.peakBytes = up + down;
    return p;
}

// The UTC hour index of a local time today.
qint64 hourIndexAt(const QString &localIso)
{
    // Integer division drops the part of the hour that has passed. The offset is written in the
    // text, so the result does not depend on the machine's zone: 22:00+08:00 falls in the UTC hour
    // that starts at 14:00.
    return QDateTime::fromString(localIso, Qt::ISODate).toMSecsSinceEpoch() / kMsPerHour;
}

// Fills the bucket through addTrafficDelta(), so the hour's total and its share for the process
// are recorded together. The call takes the download before the upload, unlike this helper.
HourBucket hourWith(qint64 hourIndex, const QString &process, qint64 up, qint64 down)
{
    HourBucket h;
    h.hour = hourIndex;
    addTrafficDelta(h, down, QStringLiteral("example.test"), QStringLiteral("node-a"), process,
                    TrafficRouteClass::proxy, QStringLiteral("MATCH"), up);
    return h;
}

class TrafficSourceViewTest : public ::testing::Test
{
protected:
    ScopedFakeClock clock{kViewNowMs};
    // The second argument lies 100 days back, before the first day of the longest range. The LL
    // keeps the product in 64 bits; 100 days in milliseconds do not fit into 32.
    UsageHistory history = newUsageHistory(7, kViewNowMs - 100LL * 24 * kMsPerHour);
};

TEST(TrafficBytesFormat, UnitBoundariesAndNegative)
{
    // The unit is chosen before rounding: 1048575 bytes are still below a megabyte, so they print
    // as 1024.0 KB and not as 1.0 MB. Negative values stay in plain bytes whatever their size.
    const std::pair<qint64, const char *> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1'048'575, "1024.0 KB"},
        {1'048'576, "1.0 MB"},
        {1'073'741'823, "1024.0 MB"},
        {1'073'741'824, "1.0 GB"},
        {5LL * 1'073'741'824, "5.0 GB"},
        {-5, "-5 B"},
        {-4096, "-4096 B"},
    };
    for (const auto &[bytes, want] : cases)
        EXPECT_EQ(formatTrafficBytes(bytes), QString::fromUtf8(want)) << bytes;
}

TEST_F(TrafficSourceViewTest, AnEmptyHistoryShowsNoData)
{
    for (TrafficRange r : {TrafficRange::day, TrafficRange::week, TrafficRange::month}) {
        const TrafficSourceView v = buildTrafficSourceView(history, r, std::nullopt);
        EXPECT_TRUE(v.isEmpty);
        EXPECT_EQ(v.chartTitle, QStringLiteral("暂无数据"));
        EXPECT_EQ(v.rangeLabel, QStringLiteral("暂无数据"));
        // A history with nothing in it gives no bars at all, not even empty ones. This differs
        // from a history whose data merely lies outside the range, which the next test covers.
        EXPECT_TRUE(v.bars.isEmpty());
        EXPECT_FALSE(v.updatedAt || v.gapsText || v.selectedBarIndex);
    }
}

TEST_F(TrafficSourceViewTest, DataOutsideTheRangeIsEmptyUntilNinetyDays)
{
    // 21 days before the clock's date: outside the seven days, inside the ninety.
    DayBucket old = dayOf(QStringLiteral("2024-04-10"), 100, 200);
    old.processes = {processOf(QStringLiteral("curl"), 100, 200)};
    history.days = {old};

    struct Case
    {
        TrafficRange range;
        bool empty;
        qsizetype bars;
        const char *title;
        const char *rangeLabel;
    };
    const Case cases[] = {
        {TrafficRange::day, true, 24, "今天 · 每小时代理流量", "今天（0 点起）"},
        {TrafficRange::week, true, 7, "最近 7 天 · 每日代理流量", "最近 7 天"},
        {TrafficRange::month, false, 90, "最近 90 天 · 每日代理流量", "最近 90 天"},
    };
    for (const Case &c : cases) {
        // An empty range over a history that has data still gets its own title, its label and a
        // full set of bars; just the sums and rows are empty.
        const TrafficSourceView v = buildTrafficSourceView(history, c.range, std::nullopt);
        EXPECT_EQ(v.isEmpty, c.empty) << int(c.range);
        EXPECT_EQ(v.bars.size(), c.bars);
        EXPECT_EQ(v.chartTitle, QString::fromUtf8(c.title));
        EXPECT_EQ(v.rangeLabel, QString::fromUtf8(c.rangeLabel));
        EXPECT_EQ(v.proxy, (c.empty ? UpDownBytes{} : UpDownBytes{100, 200}));
        EXPECT_EQ(v.rows.size(), c.empty ? 0 : 1);
    }
}

TEST_F(TrafficSourceViewTest, BarLabelsKeysAndUnrecordedDays)
{
    // 2024-02-02 is 89 days before today and so the first of the 90 bars. The days are given
    // newest first, which shows that bars are placed by date and not by position in the list.
    history.days = {dayOf(QStringLiteral("2024-05-01"), 10, 20), dayOf(QStringLiteral("2024-02-02"), 1, 1)};

    const TrafficSourceView month = buildTrafficSourceView(history, TrafficRange::month, std::nullopt);
    ASSERT_EQ(month.bars.size(), 90);
    EXPECT_EQ(month.bars.first().dayKey, QStringLiteral("2024-02-02"));
    EXPECT_EQ(month.bars.first().label, QStringLiteral("02/02"));
    EXPECT_EQ(month.bars.last().dayKey, QStringLiteral("2024-05-01"));
    for (int i = 0; i < 90; ++i) {
        // Every fifth bar has a label. The last one needs a rule of its own, because 89 is not a
        // multiple of five and today must still be named.
        const bool labelled = i % 5 == 0 || i == 89;
        EXPECT_EQ(month.bars[i].label.isEmpty(), !labelled) << i;
        // Just the two outer days are stored; the 88 between them count as unrecorded, which is
        // not the same as a recorded day with zero bytes.
        EXPECT_EQ(month.bars[i].unrecorded, i != 0 && i != 89) << i;
    }
    EXPECT_EQ(month.bars.last().label, QStringLiteral("05/01"));
    EXPECT_EQ(month.bars.last().up, 10);
    EXPECT_EQ(month.bars.last().down, 20);

    const TrafficSourceView week = buildTrafficSourceView(history, TrafficRange::week, std::nullopt);
    QStringList labels;
    for (const TrafficBar &b : week.bars)
        labels.append(b.label);
    EXPECT_EQ(labels, (QStringList{"04/25", "04/26", "04/27", "04/28", "04/29", "04/30", "05/01"}));

    // Today's hours, labelled every six, never unrecorded and without a day.
    const TrafficSourceView day = buildTrafficSourceView(history, TrafficRange::day, std::nullopt);
    ASSERT_EQ(day.bars.size(), 24);
    for (int h = 0; h < 24; ++h) {
        EXPECT_EQ(day.bars[h].label, h % 6 == 0 ? QString::number(h) : QString()) << h;
        EXPECT_FALSE(day.bars[h].unrecorded || day.bars[h].dayKey);
    }
    // The hour bars of today come from the stored day's hourly values, where dayOf() put the
    // traffic at 9.
    EXPECT_EQ(day.bars[9].up, 10);
    EXPECT_EQ(day.bars[9].down, 20);
}

TEST_F(TrafficSourceViewTest, SelectingADay)
{
    DayBucket recorded = dayOf(QStringLiteral("2024-04-29"), 300, 400);
    recorded.processes = {processOf(QStringLiteral("curl"), 300, 400, 9)};
    recorded.coveredHours = 5;
    DayBucket other = dayOf(QStringLiteral("2024-04-30"), 5, 5);
    other.processes = {processOf(QStringLiteral("wget"), 5, 5)};
    DayBucket outside = dayOf(QStringLiteral("2024-03-01"), 1, 2);
    history.days = {outside, recorded, other};

    // An unrecorded day is marked but figures and rows keep the whole range.
    const TrafficSourceView gap =
        buildTrafficSourceView(history, TrafficRange::week, QStringLiteral("2024-04-27"));
    // The week starts on 2024-04-25, so the 27th is index 2. With no data for that day the sums
    // stay those of the range: 300 + 5 up and 400 + 5 down, without the day in March.
    EXPECT_EQ(gap.selectedBarIndex, 2);
    EXPECT_FALSE(gap.dayDetail);
    EXPECT_EQ(gap.proxy, (UpDownBytes{305, 405}));
    EXPECT_EQ(gap.rows.size(), 2);
    EXPECT_EQ(gap.rangeLabel, QStringLiteral("最近 7 天"));

    const TrafficSourceView picked =
        buildTrafficSourceView(history, TrafficRange::week, QStringLiteral("2024-04-29"));
    EXPECT_EQ(picked.selectedBarIndex, 4);
    // For a recorded day the sums, the rows and the range label all narrow to that day.
    EXPECT_EQ(picked.proxy, (UpDownBytes{300, 400}));
    ASSERT_EQ(picked.rows.size(), 1);
    EXPECT_EQ(picked.rows[0].peakLabel, QStringLiteral("高峰 09:00 时段"));
    EXPECT_EQ(picked.rangeLabel, QStringLiteral("2024-04-29（单日）"));
    ASSERT_TRUE(picked.dayDetail);
    EXPECT_EQ(picked.dayDetail->dayKey, QStringLiteral("2024-04-29"));
    EXPECT_EQ(picked.dayDetail->coveredHours, 5);
    EXPECT_EQ(picked.dayDetail->hourlyUp[9], 300);
    EXPECT_TRUE(picked.dayDetail->summarizedByDay);

    // A day of the history outside the range still shows its detail, with no bar marked.
    const TrafficSourceView far =
        buildTrafficSourceView(history, TrafficRange::week, QStringLiteral("2024-03-01"));
    // The detail is looked up in the whole history while the marked bar is looked up in the range,
    // so one can be present without the other.
    EXPECT_FALSE(far.selectedBarIndex);
    ASSERT_TRUE(far.dayDetail);
    EXPECT_EQ(far.proxy, (UpDownBytes{1, 2}));
}

TEST_F(TrafficSourceViewTest, DayPeak)
{
    struct Case
    {
        const char *name;
        std::vector<std::pair<int, qint64>> hours;
        std::optional<QString> peak;
    };
    // The peak is the single hour with the most bytes, up and down together, and the earlier hour
    // wins a tie. The label then spans that hour and the next, which is why a peak at 23 ends at
    // 00:59.
    const Case cases[] = {
        {"equal totals pick the earliest", {{3, 50}, {7, 50}, {20, 10}}, QStringLiteral("高峰 03:00–04:59")},
        {"strictly larger later wins", {{3, 50}, {7, 51}}, QStringLiteral("高峰 07:00–08:59")},
        {"last hour wraps", {{23, 1}}, QStringLiteral("高峰 23:00–00:59")},
        {"first hour", {{0, 9}}, QStringLiteral("高峰 00:00–01:59")},
        {"zero day", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        DayBucket d = dayOf(QStringLiteral("2024-05-01"), 0, 0);
        for (const auto &[h, bytes] : c.hours) {
            // Splits the amount over both directions without losing the odd byte: 51 becomes 26 up
            // and 25 down. A peak taken from one direction alone would not see the full total.
            d.hourlyProxyUp[h] = bytes - bytes / 2;
            d.hourlyProxyDown[h] = bytes / 2;
        }
        // Gives even the zero day some direct traffic, which must not produce a peak.
        d.direct = {1, 0};
        history.days = {d};
        const TrafficSourceView v = buildTrafficSourceView(history, TrafficRange::week, d.date);
        ASSERT_TRUE(v.dayDetail) << c.name;
        EXPECT_EQ(v.dayDetail->peakLabel, c.peak) << c.name;
    }
}

TEST_F(TrafficSourceViewTest, GapNotes)
{
    struct Case
    {
        qint64 unavailableSeconds;
        qint64 unknownBytes;
        bool truncated;
        std::optional<QString> text;
    };
    // The note needs more than 60 unread seconds. Minutes are then rounded to the nearest: 89
    // seconds give 1 and 90 give 2. Several causes are joined into one sentence, and the closing
    // remark appears once.
    const Case cases[] = {
        {60, 0, false, std::nullopt},
        {61, 0, false, QStringLiteral("有 1 分钟未能读取连接数据。缺口不代表没有流量。")},
        {89, 0, false, QStringLiteral("有 1 分钟未能读取连接数据。缺口不代表没有流量。")},
        {90, 0, false, QStringLiteral("有 2 分钟未能读取连接数据。缺口不代表没有流量。")},
        {0, 2048, false, QStringLiteral("部分目标因入口类型未知未归因（2.0 KB）。缺口不代表没有流量。")},
        {120, 5, true,
         QStringLiteral("有 2 分钟未能读取连接数据；部分目标因入口类型未知未归因（5 B）；部分低流量目标已合并为「其他」。"
                        "缺口不代表没有流量。")},
    };
    for (const Case &c : cases) {
        // Split over two days of the range: the note sums them.
        DayBucket a = dayOf(QStringLiteral("2024-04-30"), 1, 1);
        DayBucket b = dayOf(QStringLiteral("2024-05-01"), 1, 1);
        // Integer halves with the remainder on the second day: 61 becomes 30 and 31. Neither day
        // passes the limit alone, so the note can come only from the sum.
        a.ipcUnavailableSeconds = c.unavailableSeconds / 2;
        b.ipcUnavailableSeconds = c.unavailableSeconds - a.ipcUnavailableSeconds;
        b.typeUnknownBytes = c.unknownBytes;
        a.truncated = c.truncated;
        history.days = {a, b};
        const TrafficSourceView v = buildTrafficSourceView(history, TrafficRange::week, std::nullopt);
        EXPECT_EQ(v.gapsText, c.text) << c.unavailableSeconds;
    }
}

TEST_F(TrafficSourceViewTest, TenRowsAndTheUnknownProcessBeyondThem)
{
    DayBucket d = dayOf(QStringLiteral("2024-05-01"), 1000, 0);
    for (int i = 0; i < 10; ++i)
        d.processes.append(processOf(QStringLiteral("p%1").arg(i), 100 - i, 0));
    d.processes.append(processOf(QStringLiteral("(unknown)"), 1, 0));
    d.processes[0].targets = {TargetUsage{"a.test", "DOMAIN,a.test", "node-a", 100, 0},
                              TargetUsage{"b.test", "", "", 1, 0}};
    history.days = {d};

    const TrafficSourceView v = buildTrafficSourceView(history, TrafficRange::day, std::nullopt);
    ASSERT_EQ(v.rows.size(), 10);
    EXPECT_EQ(v.rows[0].name, QStringLiteral("p0"));
    EXPECT_EQ(v.rows[0].topTarget->host, QStringLiteral("a.test"));
    EXPECT_FALSE(v.rows[1].topTarget);
    EXPECT_FALSE(v.rows[1].peakLabel);
    // The flag looks at the processes beyond the ten rows too; taking the eleventh away below is
    // enough to turn it off.
    EXPECT_TRUE(v.hasUnknownProcess);

    history.days[0].processes.removeLast();
    EXPECT_FALSE(buildTrafficSourceView(history, TrafficRange::day, std::nullopt).hasUnknownProcess);
}

TEST_F(TrafficSourceViewTest, SummarizedOnlyForAStoredDayAndUpdatedAtFromTheNewestHour)
{
    // Today is held only as hours; yesterday is stored and has a recent hour folded in.
    history.days = {dayOf(QStringLiteral("2024-04-30"), 10, 10)};
    // The first hour belongs to yesterday in local time and is added to the stored day: 10 + 5
    // gives the 15 in each direction checked below. The second is all that exists of today.
    history.hours = {hourWith(hourIndexAt(QStringLiteral("2024-04-30T22:00:00+08:00")), "curl", 5, 5),
                     hourWith(hourIndexAt(QStringLiteral("2024-05-01T11:00:00+08:00")), "curl", 7, 0)};

    const TrafficSourceView today =
        buildTrafficSourceView(history, TrafficRange::week, QStringLiteral("2024-05-01"));
    ASSERT_TRUE(today.dayDetail);
    EXPECT_FALSE(today.dayDetail->summarizedByDay);
    // The index is the local hour. In UTC the same bucket is hour 3.
    EXPECT_EQ(today.dayDetail->hourlyUp[11], 7);
    EXPECT_EQ(today.updatedAt, QStringLiteral("11:00"));

    const TrafficSourceView yesterday =
        buildTrafficSourceView(history, TrafficRange::week, QStringLiteral("2024-04-30"));
    ASSERT_TRUE(yesterday.dayDetail);
    EXPECT_TRUE(yesterday.dayDetail->summarizedByDay);
    EXPECT_EQ(yesterday.proxy, (UpDownBytes{15, 15}));
    // The update time describes the whole history, so it stays at today's 11:00 while yesterday is
    // selected.
    EXPECT_EQ(yesterday.updatedAt, QStringLiteral("11:00"));

    // The newest hour counts even when every day lies outside the range.
    history.days = {dayOf(QStringLiteral("2024-03-01"), 1, 1)};
    // An hour with zero bytes still counts as an update, because it proves that sampling took
    // place.
    history.hours = {hourWith(hourIndexAt(QStringLiteral("2024-03-01T08:00:00+08:00")), "curl", 0, 0)};
    const TrafficSourceView outside = buildTrafficSourceView(history, TrafficRange::day, std::nullopt);
    EXPECT_TRUE(outside.isEmpty);
    EXPECT_EQ(outside.updatedAt, QStringLiteral("08:00"));
}

TEST_F(TrafficSourceViewTest, AtMostFiveCurvesInMapOrder)
{
    TrafficDayDetail detail;
    // The curves are identical, so neither size nor shape can decide which are kept. The first
    // five in order of insertion are, and c and g fall away; a container sorted by key would have
    // given a to e.
    for (const char *name : {"f", "a", "e", "b", "d", "c", "g"}) {
        HourlyCurve curve{};
        curve[1] = 1;
        detail.processHourly.insert(QString::fromLatin1(name), curve);
    }
    QStringList names;
    for (const auto &[name, curve] : dayDetailCurves(detail))
        names.append(name);
    EXPECT_EQ(names, (QStringList{"f", "a", "e", "b", "d"}));
}

TEST_F(TrafficSourceViewTest, ReportOfASeededView)
{
    DayBucket d = dayOf(QStringLiteral("2024-05-01"), 1536, 2'097'152);
    // Direct traffic appears in the report as one total and is not part of the proxy sum.
    d.direct = {1024, 0};
    // Curl totals 1536 bytes more than the unknown process, so it comes first although both print
    // as 1.0 MB.
    ProcessUsage curl = processOf(QStringLiteral("curl"), 1536, 1'048'576, 9);
    curl.targets = {TargetUsage{"a.test", "DOMAIN-SUFFIX,a.test", "香港 01", 1536, 1'048'576}};
    ProcessUsage other = processOf(QStringLiteral("(unknown)"), 0, 1'048'576);
    // An empty rule and an empty node are left out of the target line together with their
    // captions.
    other.targets = {TargetUsage{"b.test", "", "", 0, 1'048'576}};
    d.processes = {curl, other};
    d.ipcUnavailableSeconds = 180;
    history.days = {d};

    const QString report =
        buildTrafficSourceReport(buildTrafficSourceView(history, TrafficRange::day, std::nullopt));
    // The complete text, blank lines and closing note included. 180 unread seconds become 3
    // minutes, and the second row has no peak because processOf() was given none.
    const QString golden = QStringLiteral(
        "流量来源诊断（当前设备 · 抽样数据）\n"
        "范围：今天（0 点起）\n"
        "经代理：2.0 MB（上传 1.5 KB · 下载 2.0 MB）\n"
        "直连：1.0 KB\n"
        "\n"
        "主要代理流量来源：\n"
        "1. curl  1.0 MB（↑1.5 KB ↓1.0 MB）  高峰 09:00 时段\n"
        "   主要访问 a.test · 规则 DOMAIN-SUFFIX,a.test · 线路 香港 01\n"
        "2. (unknown)  1.0 MB（↑0 B ↓1.0 MB）\n"
        "   主要访问 b.test\n"
        "\n"
        "数据缺口：有 3 分钟未能读取连接数据。缺口不代表没有流量。\n"
        "\n"
        "说明：本报告来自 60 秒低频抽样，是持续流量的线索，不是套餐计费凭证；数字通常低于套餐实际用量（短时连接可能未被记录，且不含协议开销与线路倍率），不能用于流量对账。\n");
    // Compared line by line, so a failure shows the lines as separate entries instead of one long
    // string.
    EXPECT_EQ(report.split('\n'), golden.split('\n'));

    // A default-constructed history still gives a readable report, with the no-data label for the
    // range and zero sums.
    const QString empty = buildTrafficSourceReport(buildTrafficSourceView(UsageHistory{}, TrafficRange::month, {}));
    EXPECT_TRUE(empty.contains(QStringLiteral("\n范围：暂无数据\n")));
    EXPECT_TRUE(empty.contains(QStringLiteral("\n经代理：0 B（上传 0 B · 下载 0 B）\n")));
}

} // namespace
