// Filling the open hour and keeping the window, on virtual time in UTC.

#include "stats/usage_aggregation.h"

#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::ScopedFakeClock;

// 2024-06-30T10:00:00Z.
constexpr qint64 kAggregationStartMs = 1'719'741'600'000;

// The history starts with no hours, so each one a test sees was opened through current() or put
// there by hand. Bytes are dated by the virtual clock, and a new hour opens when the clock has
// moved and current() is called again.
class UsageAggregationTest : public ::testing::Test
{
protected:
    // Declared before the other members so that it is installed first and removed last.
    // currentHourBucket() then reads virtual time for as long as the history exists.
    ScopedFakeClock clock{kAggregationStartMs};
    UsageHistory history = newUsageHistory(7, kAggregationStartMs);
    int dirtyCalls = 0;
    // Captures the fixture, so a test can count how often the code under test asked for the
    // history to be written.
    MarkHistoryDirty markDirty = [this] { ++dirtyCalls; };

    // Returns a reference into history.hours. Opening another hour can move the list's storage, so
    // a reference from an earlier call must not be used after that.
    HourBucket &current() { return currentHourBucket(history, markDirty); }
    // Takes up before down, while addTrafficDelta() wants down near the front and up last. Going
    // through this helper keeps the two from being swapped.
    static void proxied(HourBucket &h, const QString &host, qint64 up, qint64 down,
                        const QString &process = QStringLiteral("curl"))
    {
        addTrafficDelta(h, down, host, QStringLiteral("node"), process, TrafficRouteClass::proxy,
                        QStringLiteral("MATCH"), up);
    }
};

TEST_F(UsageAggregationTest, ClosingAnHourKeepsItsLargestRemotesAndDropsAnEmptyOne)
{
    HourBucket &open = current();
    // Uploads of 1 to 30 bytes give each remote a different size, so which ones survive the cut
    // does not depend on how ties are broken.
    for (int i = 1; i <= 30; ++i)
        proxied(open, QStringLiteral("h%1").arg(i), i, 0);
    // Copied now because the next current() appends to the list and may leave the reference
    // dangling.
    const qint64 openHour = open.hour;

    clock->advance(kMsPerHour);
    // Opening the 11:00 hour is what closes the 10:00 one. The 20 largest remotes, h11 to h30,
    // stay.
    current();
    ASSERT_EQ(history.hours.size(), 2);
    const HourBucket &closed = history.hours[0];
    EXPECT_EQ(closed.hour, openHour);
    EXPECT_EQ(closed.remotes.size(), 20);
    EXPECT_FALSE(closed.remotes.contains(remoteKey("curl", "h10", "node", "MATCH")));
    EXPECT_TRUE(closed.remotes.contains(remoteKey("curl", "h11", "node", "MATCH")));
    // The ten dropped remotes are h1 to h10, and 1 + 2 + ... + 10 = 55. Their bytes move to the
    // overflow, so the hour's proxied total is unchanged.
    EXPECT_EQ(closed.overflow, (UpDownBytes{55, 0}));
    EXPECT_EQ(closed.overflowCount, 10);
    EXPECT_TRUE(closed.truncated && closed.compacted);

    // The hour that received nothing goes when the next one opens.
    clock->advance(kMsPerHour);
    current();
    // Still two: the hour at openHour + 1 was removed as empty while openHour + 2 was added.
    ASSERT_EQ(history.hours.size(), 2);
    EXPECT_EQ(history.hours[1].hour, openHour + 2);
    // Opening, compacting and dropping hours do not ask for a write by themselves.
    EXPECT_EQ(dirtyCalls, 0);
}

TEST_F(UsageAggregationTest, FullHourSendsTiesToTheOverflowAndEvictsTheSmallestProcess)
{
    HourBucket &h = current();
    // Fills the hour to its limit of 256 remotes with 10 to 265 bytes, so h0 is the smallest.
    // Reaching the limit is not yet truncation.
    for (int i = 0; i < 256; ++i)
        proxied(h, QStringLiteral("h%1").arg(i), 10 + i, 0);
    ASSERT_FALSE(h.truncated);

    // 5 up and 5 down make 10 bytes, the same as h0. A newcomer has to be strictly larger to take
    // a place, so these bytes go straight to the overflow.
    proxied(h, QStringLiteral("tie"), 5, 5);
    EXPECT_EQ(h.remotes.size(), 256);
    EXPECT_FALSE(h.remotes.contains(remoteKey("curl", "tie", "node", "MATCH")));
    EXPECT_EQ(h.overflow, (UpDownBytes{5, 5}));
    EXPECT_EQ(h.overflowCount, 1);
    EXPECT_TRUE(h.truncated);

    // 11 bytes beat the 10 of h0, which is evicted. Its 10 uploaded bytes join the 5 already
    // there, which gives the overflow {15, 5} and a count of 2.
    proxied(h, QStringLiteral("bigger"), 11, 0);
    EXPECT_TRUE(h.remotes.contains(remoteKey("curl", "bigger", "node", "MATCH")));
    EXPECT_FALSE(h.remotes.contains(remoteKey("curl", "h0", "node", "MATCH")));
    EXPECT_EQ(h.overflow, (UpDownBytes{15, 5}));
    EXPECT_EQ(h.overflowCount, 2);

    // The same limit for processes, here 64. p3 and p5 start with 1 byte and the others with 100.
    HourBucket procs;
    for (int i = 0; i < 64; ++i)
        addTrafficDelta(procs, 0, {}, QStringLiteral("DIRECT"), QStringLiteral("p%1").arg(i),
                        TrafficRouteClass::direct, {}, i == 3 || i == 5 ? 1 : 100);
    // Lifts p3 to 51 bytes through another route class, so p5 is left as the smallest. Ranking by
    // direct bytes alone would still see p3 and p5 as equal.
    proxied(procs, QStringLiteral("x"), 50, 0, QStringLiteral("p3"));
    // Copies, to show that evicting a process changes neither the route totals nor the remotes.
    const UpDownBytes direct = procs.direct;
    const auto remotes = procs.remotes;
    // The 65th process takes the place of p5. Its unknown route class puts the 9 bytes into other.
    addTrafficDelta(procs, 0, {}, {}, QStringLiteral("late"), TrafficRouteClass::unknown, {}, 9);
    EXPECT_EQ(procs.processes.size(), 64);
    EXPECT_FALSE(procs.processes.contains(QStringLiteral("p5")));
    EXPECT_TRUE(procs.processes.contains(QStringLiteral("p3")));
    EXPECT_TRUE(procs.processes.contains(QStringLiteral("late")));
    EXPECT_TRUE(procs.truncated);
    EXPECT_EQ(procs.direct, direct);
    EXPECT_EQ(procs.remotes, remotes);
    EXPECT_EQ(procs.other, (UpDownBytes{9, 0}));
}

TEST_F(UsageAggregationTest, DeltasAreCountedOnlyWhenPositiveAndNeverOverflow)
{
    HourBucket h;
    // Zero and negative deltas must leave no trace, not even a process entry with a count, or the
    // hour would no longer be empty.
    addTrafficDelta(h, 0, {}, {}, {}, TrafficRouteClass::direct, {}, 0);
    addTrafficDelta(h, -5, {}, {}, {}, TrafficRouteClass::direct, {}, -5);
    EXPECT_TRUE(isEmptyHour(h));
    // An empty process name is filed under "(unknown)", and rejected traffic is counted in other.
    addTrafficDelta(h, 0, {}, {}, {}, TrafficRouteClass::reject, {}, 5);
    EXPECT_EQ(h.processes.value(QStringLiteral("(unknown)")).count, 1);
    EXPECT_EQ(h.other, (UpDownBytes{5, 0}));

    // The second call would add max to max for up and 1 to max for down. Both sums stop at the
    // largest value instead of wrapping to a negative one, and the count still rises to 2.
    const qint64 max = std::numeric_limits<qint64>::max();
    proxied(h, {}, max, max);
    proxied(h, {}, max, 1);
    const RemoteUsage r = h.remotes.value(remoteKey("curl", "(unknown)", "node", "MATCH"));
    EXPECT_EQ(r.up, max);
    EXPECT_EQ(r.down, max);
    EXPECT_EQ(r.count, 2);
}

TEST_F(UsageAggregationTest, WindowKeepsFortyEightHoursAndEightyNineDaysBack)
{
    const qint64 nowHour = kAggregationStartMs / kMsPerHour;
    // Both sides of the hour limit: 48 hours back is 2024-06-28 10:00 and stays an hour, 49 back
    // is 09:00 and has to be folded into its day.
    for (qint64 back : {49, 48}) {
        HourBucket h;
        h.hour = nowHour - back;
        h.direct = {1, 0};
        history.hours.append(h);
    }
    // Both sides of the day limit: 2024-04-02 is exactly 89 days before 2024-06-30 (28 + 31 + 30)
    // and stays, the day before goes.
    for (const char *date : {"2024-04-01", "2024-04-02"}) {
        DayBucket d;
        d.date = QString::fromLatin1(date);
        history.days.append(d);
    }

    trimWindow(&history, markDirty);
    ASSERT_EQ(history.hours.size(), 1);
    EXPECT_EQ(history.hours[0].hour, nowHour - 48);
    ASSERT_EQ(history.days.size(), 2);
    EXPECT_EQ(history.days[0].date, QStringLiteral("2024-04-02"));
    EXPECT_EQ(history.days[1].date, QStringLiteral("2024-06-28"));
    EXPECT_EQ(history.days[1].direct, (UpDownBytes{1, 0}));
    EXPECT_EQ(history.days[1].coveredHours, 1);
    // One trim asks for one write, although it both rolled up an hour and dropped a day.
    EXPECT_EQ(dirtyCalls, 1);

    // A cutoff that is not a date drops nothing, rather than being compared as text.
    EXPECT_FALSE(dropOldDays(history, QStringLiteral("junk")));
    trimWindow(&history, markDirty);
    EXPECT_EQ(dirtyCalls, 1) << "nothing dropped, nothing to write";
    trimWindow(nullptr, markDirty);

    addIpcUnavailableMinute(&history, markDirty);
    addIpcUnavailableMinute(&history, markDirty);
    EXPECT_EQ(history.hours.last().ipcUnavailableSeconds, 120);
    // One call from the trim and one for each added minute. The null history in between added
    // none.
    EXPECT_EQ(dirtyCalls, 3);
    addIpcUnavailableMinute(nullptr, markDirty);
}

TEST_F(UsageAggregationTest, CompletedDaysKeepTenProcessesAndFiveCurves)
{
    // 2024-06-27: long complete once the cutoff lies on 2024-06-28.
    const qint64 dayStart = 1'719'446'400'000 / kMsPerHour;
    HourBucket h;
    h.hour = dayStart + 5;
    // p1 to p12 upload 100 to 1200 bytes in hour 5, 7800 in total. The later hour lifts p1 from
    // the smallest to the largest, which shows that ranking happens after the hours are summed.
    for (int i = 1; i <= 12; ++i)
        proxied(h, QStringLiteral("host"), i * 100, 0, QStringLiteral("p%1").arg(i));
    HourBucket later;
    later.hour = dayStart + 7;
    proxied(later, QStringLiteral("host"), 5000, 0, QStringLiteral("p1"));
    history.hours = {h, later};

    // The cutoff is 2024-06-28 10:00, so both hours and the whole of their day lie before it, and
    // the day can be cut down to its final size.
    rollUpOldHours(history, kAggregationStartMs / kMsPerHour - 48);
    ASSERT_EQ(history.days.size(), 1);
    const DayBucket &day = history.days[0];
    EXPECT_EQ(day.date, QStringLiteral("2024-06-27"));
    // By size the order is p1 with 5100, then p12 with 1200 down to p4 with 400. p2 and p3 fall
    // out, which sets truncated.
    ASSERT_EQ(day.processes.size(), 10);
    EXPECT_TRUE(day.truncated);
    EXPECT_EQ(day.processes[0].process, QStringLiteral("p1"));
    EXPECT_EQ(day.processes[0].peakHour, 7);
    EXPECT_EQ(day.processes[0].peakBytes, 5000);
    EXPECT_EQ(day.processes[1].process, QStringLiteral("p12"));
    EXPECT_EQ(day.processes[1].peakHour, 5);
    // The five largest keep a curve: p1, p12, p11, p10 and p9.
    EXPECT_EQ(day.processHourly.keys().size(), 5);
    EXPECT_TRUE(day.processHourly.contains(QStringLiteral("p9")));
    EXPECT_FALSE(day.processHourly.contains(QStringLiteral("p8")));
    EXPECT_EQ(day.processHourly.value(QStringLiteral("p1"))[5], 100);
    EXPECT_EQ(day.processHourly.value(QStringLiteral("p1"))[7], 5000);
    EXPECT_EQ(day.hourlyProxyUp[5], 7800);
    // 7800 from hour 5 and 5000 from hour 7. The bytes of the dropped p2 and p3 are still in the
    // day's total.
    EXPECT_EQ(day.proxy, (UpDownBytes{12800, 0}));
    ASSERT_EQ(day.processes[0].targets.size(), 1);
    EXPECT_EQ(day.processes[0].targets[0].up, 5100);
}

TEST_F(UsageAggregationTest, StoredHoursFarOutsideTheCalendarRollUpSafely)
{
    // The first two hour numbers do not fit in 64 bits once multiplied into milliseconds. The
    // third does fit, but lies over a hundred million years back, beyond any sensible date.
    for (qint64 far : {std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::min() / kMsPerHour - 5,
                       qint64(-1'000'000'000'000)}) {
        HourBucket h;
        h.hour = far;
        // Largest possible byte counts in several fields that are summed together, so the roll-up
        // has to saturate as well.
        h.direct = {std::numeric_limits<qint64>::max(), 1};
        h.overflow = {std::numeric_limits<qint64>::max(), 0};
        h.remotes.insert(QStringLiteral("k"), RemoteUsage{QStringLiteral("p"), {}, {}, {}, std::numeric_limits<qint64>::max(), 0, 1});
        h.processes.insert(QStringLiteral("p"), HourProcessUsage{QStringLiteral("p"), {std::numeric_limits<qint64>::max(), 0}, {}, {}, 1});
        history.hours.append(h);
    }
    (void)buildDayView(history);
    trimWindow(&history, markDirty);
    EXPECT_TRUE(history.hours.isEmpty());
    EXPECT_TRUE(history.days.isEmpty()) << "all of them are older than the day window";
}

TEST(UsageTargets, MergeCombinesEqualTargetsAndKeepsTheSixLargest)
{
    const TargetUsage a{QStringLiteral("A"), QStringLiteral("R"), QStringLiteral("O"), 1, 1};
    QList<TargetUsage> more{{QStringLiteral("A"), QStringLiteral("R"), QStringLiteral("O"), 2, 2}};
    for (int i = 1; i <= 6; ++i)
        more.append({QStringLiteral("t%1").arg(i), QStringLiteral("R"), QStringLiteral("O"), i, 0});
    // Target A appears on both sides and sums to 3 up and 3 down. That makes seven different
    // targets, so t1 with 1 byte is cut and t2 comes last. A ties with t6 at 6 bytes and must
    // still be first.
    const auto merged = mergeTargets({a}, more);
    ASSERT_EQ(merged.size(), 6);
    EXPECT_EQ(merged[0], (TargetUsage{QStringLiteral("A"), QStringLiteral("R"), QStringLiteral("O"), 3, 3}));
    EXPECT_EQ(merged[5].host, QStringLiteral("t2"));
    EXPECT_TRUE(mergeTargets({}, {}).isEmpty());
}

TEST_F(UsageAggregationTest, DayViewAndRankingFoldEveryHourWithoutChangingTheHistory)
{
    DayBucket stored;
    stored.date = QStringLiteral("2024-06-29");
    stored.proxy = {1000, 0};
    ProcessUsage storedCurl;
    storedCurl.process = QStringLiteral("curl");
    storedCurl.proxy = {1000, 0};
    storedCurl.count = 3;
    storedCurl.peakHour = 2;
    storedCurl.peakBytes = 900;
    // A target is written host, rule, outbound, while remoteKey() takes the outbound before the
    // rule. The names must match those of proxied() for the two to merge.
    storedCurl.targets.append({QStringLiteral("a.example"), QStringLiteral("MATCH"), QStringLiteral("node"), 1000, 0});
    stored.processes.append(storedCurl);
    history.days.append(stored);

    HourBucket &now = current(); // 2024-06-30 10:00
    proxied(now, QStringLiteral("a.example"), 300, 200);
    proxied(now, QStringLiteral("b.example"), 50, 0, QStringLiteral("wget"));
    now.overflowCount = 1;
    now.overflow = {1, 1};
    HourBucket yesterday;
    yesterday.hour = kAggregationStartMs / kMsPerHour - 20; // 2024-06-29 14:00
    proxied(yesterday, QStringLiteral("a.example"), 10, 0);
    // Put in front because hours are kept oldest first. This may move the list's storage, so `now`
    // is not used from here on.
    history.hours.prepend(yesterday);
    const UsageHistory before = history;

    const QList<DayBucket> view = buildDayView(history);
    EXPECT_EQ(history, before);
    ASSERT_EQ(view.size(), 2);
    EXPECT_EQ(view[0].date, QStringLiteral("2024-06-29"));
    // 1000 from the stored day plus 10 from the hour at 14:00 on the same date.
    EXPECT_EQ(view[0].proxy, (UpDownBytes{1010, 0}));
    EXPECT_FALSE(view[0].truncated);
    ASSERT_EQ(view[0].processes.size(), 1);
    EXPECT_EQ(view[0].processes[0].peakHour, 2) << "an hour smaller than the stored peak";
    EXPECT_EQ(view[0].processes[0].targets[0].up, 1010);
    EXPECT_EQ(view[0].processHourly.value(QStringLiteral("curl"))[14], 10);

    const DayBucket &today = view[1];
    EXPECT_EQ(today.date, QStringLiteral("2024-06-30"));
    EXPECT_TRUE(today.truncated) << "overflow in a folded hour";
    // 300 + 50 + 1 up and 200 + 1 down: the overflow belongs to the proxied total even though no
    // process can claim it.
    EXPECT_EQ(today.proxy, (UpDownBytes{351, 201}));
    EXPECT_EQ(today.hourlyProxyUp[10], 351);
    EXPECT_EQ(today.processes[0].process, QStringLiteral("curl"));
    EXPECT_EQ(today.processes[0].peakHour, 10);
    EXPECT_EQ(today.processes[0].peakBytes, 500);
    EXPECT_EQ(today.processes[1].targets[0].host, QStringLiteral("b.example"));

    const QList<ProcessUsage> top = topProcesses(view);
    ASSERT_EQ(top.size(), 2);
    EXPECT_EQ(top[0].process, QStringLiteral("curl"));
    // 1000 stored, 10 yesterday and 300 today. The count adds up the same way, 3 + 1 + 1 = 5.
    EXPECT_EQ(top[0].proxy, (UpDownBytes{1310, 200}));
    EXPECT_EQ(top[0].count, 5);
    // A peak is the largest single hour, not a sum: 900 at hour 2 beats today's 500 at hour 10.
    EXPECT_EQ(top[0].peakBytes, 900);
    EXPECT_EQ(top[0].peakHour, 2);
    EXPECT_EQ(top[0].targets[0].up, 1310);
    EXPECT_EQ(top[1].process, QStringLiteral("wget"));
}

} // namespace
