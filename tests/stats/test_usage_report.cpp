// The usage summary's levels and budget, and the recorder's bundle section
// around account changes, the hydrate wait and the bundle's size.

#include "models/records/app_log.h"
#include "stats/traffic_sample_recorder.h"
#include "stats/traffic_sample_snapshot.h"
#include "stats/usage_report.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace bw;
using bw::test::ScopedFakeClock;

DayBucket dayOf(int index, bool truncated = false)
{
    DayBucket d;
    d.date = QStringLiteral("2025-12-%1").arg(index + 1, 2, 10, QLatin1Char('0'));
    d.proxy = {100, 200};
    d.direct = {1, 2};
    d.coveredHours = 24;
    d.truncated = truncated;
    ProcessUsage p;
    p.process = QStringLiteral("curl");
    p.proxy = {100, 200};
    p.count = 3;
    p.peakHour = 5;
    p.targets = {TargetUsage{QStringLiteral("a.example"), QStringLiteral("MATCH"), QStringLiteral("out"), 60, 40},
                 TargetUsage{QStringLiteral("b.example"), QStringLiteral("MATCH"), QStringLiteral("out"), 40, 20}};
    d.processes.append(p);
    return d;
}

QList<std::string> keysOf(const Json &o)
{
    QList<std::string> keys;
    for (auto it = o.begin(); it != o.end(); ++it)
        keys.append(it.key());
    return keys;
}

qsizetype sizeOf(const Json &j)
{
    return qsizetype(j.dump().size());
}

TEST(UsageReport, LevelsShedDetailInOrderAndNothingFitsGivesTheSummaryOnlyForm)
{
    UsageHistory h = newUsageHistory(7, 0);
    for (int i = 0; i < 20; ++i)
        h.days.append(dayOf(i, i == 19));

    const Json full = buildUsageReport(h, 1'000'000);
    EXPECT_EQ(keysOf(full), (QList<std::string>{"days_count", "degrade_level", "total", "quality", "top_procs", "days"}));
    EXPECT_EQ(full["degrade_level"], 0);
    EXPECT_EQ(keysOf(full["quality"]),
              (QList<std::string>{"ipc_unavailable_seconds", "type_unknown_bytes", "type_unknown_n",
                                  "reject_or_unclassified_bytes", "unattributed_proc_bytes_min", "truncated_days",
                                  "covered_hours_total"}));
    EXPECT_EQ(full["quality"]["truncated_days"], 1);
    EXPECT_EQ(full["top_procs"][0]["targets"].size(), 2u);
    EXPECT_FALSE(full["days"][0].contains("truncated"));
    EXPECT_EQ(full["days"][19]["truncated"], true);
    EXPECT_EQ(keysOf(full["days"][0]),
              (QList<std::string>{"date", "proxy_up", "proxy_down", "direct_total", "covered_hours", "top_procs"}));

    const UsageReportBasis basis = usageReportBasis(h);
    const Json level3 = usageReportAtLevel(basis, 3);
    ASSERT_GT(sizeOf(usageReportAtLevel(basis, 2)), sizeOf(level3));
    const Json only3 = buildUsageReport(h, sizeOf(level3));
    EXPECT_EQ(only3["degrade_level"], 3);
    EXPECT_EQ(only3["days_count"], 20);
    ASSERT_EQ(only3["days"].size(), 14u);
    EXPECT_EQ(only3["days"][0]["date"], "2025-12-07");
    EXPECT_EQ(only3["top_procs"][0]["targets"].size(), 1u);
    EXPECT_FALSE(only3["days"][0].contains("top_procs"));

    const Json level4 = usageReportAtLevel(basis, 4);
    EXPECT_TRUE(level4["days"].empty());
    EXPECT_FALSE(level4["top_procs"][0].contains("targets"));

    const Json summaryOnly = buildUsageReport(h, 0);
    EXPECT_EQ(keysOf(summaryOnly), (QList<std::string>{"summary_only", "degrade_level", "days_count", "total", "quality"}));
    EXPECT_EQ(summaryOnly["degrade_level"], 5);
    EXPECT_EQ(summaryOnly["days_count"], 20);
    EXPECT_EQ(keysOf(summaryOnly["total"]), (QList<std::string>{"proxy_up", "proxy_down", "direct_up", "direct_down"}));
}

TEST(UsageReport, UnattributedProcessBytesAndTotalsAddUp)
{
    UsageHistory h = newUsageHistory(7, 0);
    DayBucket d = dayOf(0);
    ProcessUsage unknown;
    unknown.process = QStringLiteral("(unknown)");
    unknown.proxy = {1, 2};
    unknown.direct = {3, 4};
    unknown.other = {5, 6};
    d.processes.append(unknown);
    d.other = {5, 6};
    h.days.append(d);
    const Json r = buildUsageReport(h, 1'000'000);
    EXPECT_EQ(r["quality"]["unattributed_proc_bytes_min"], 21);
    EXPECT_EQ(r["quality"]["reject_or_unclassified_bytes"], 11);
    EXPECT_EQ(r["total"]["unknown_up"], 5);
    EXPECT_EQ(r["total"]["proxy_down"], 200);

    const Json empty = buildUsageReport(newUsageHistory(7, 0), 1'000'000);
    EXPECT_EQ(empty["days_count"], 0);
    EXPECT_TRUE(empty["top_procs"].empty());
    EXPECT_TRUE(empty["days"].empty());
}

TEST(BundleSection, TheSummaryBudgetFollowsTheRoomLeft)
{
    struct Case
    {
        qint64 used;
        std::optional<qint64> budget;
    };
    const QList<Case> cases{
        {0, 49'152}, {150'000, 49'152}, {155'648, 49'152}, {155'649, 49'151},
        {170'000, 34'800}, {196'608, 8'192}, {196'609, std::nullopt}, {200'000, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bundleSummaryBudget(c.used), c.budget) << c.used;
}

class BundleSectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setAppLogListSink([this](const Log &l) { logs.append(l.payload); });
        recorder.ops.storageKey = [this]() -> QCoro::Task<SecretBytes> {
            if (keyDelayMs > 0)
                co_await bw::clock().sleep(keyDelayMs);
            if (onKey)
                onKey();
            co_return SecretBytes::copyOf(QByteArray(32, 'k'));
        };
        recorder.ops.signedInUserId = [this] { return signedIn; };
        recorder.ops.authGeneration = [this] { return generation; };
    }
    void TearDown() override
    {
        recorder.stopTrafficSampleRecorder();
        bw::test::waitUntil([&] { return backgroundJobsInFlight() == 0 && recorder.pendingLinks() == 0; });
        setAppLogListSink({});
    }

    Json section(Json snapshot = Json::object())
    {
        bw::test::runTaskWithFakeClock(*clock,
                                       trafficSampleSnapshot(recorder, snapshot, Json::object(), 7, kGeneration));
        return snapshot["traffic_sample"];
    }

    static constexpr qint64 kGeneration = 4;
    bw::test::TempAppRoot root;
    ScopedFakeClock clock;
    TrafficSampleRecorder recorder;
    std::optional<qint64> signedIn = 7;
    qint64 generation = kGeneration;
    qint64 keyDelayMs = 0;
    std::function<void()> onKey;
    QStringList logs;
};

TEST_F(BundleSectionTest, AViewLoadedInTimeGivesStateAndSummary)
{
    recorder.startTrafficSampling(7, false);
    const Json s = section();
    EXPECT_EQ(keysOf(s), (QList<std::string>{"v", "enabled", "running", "hydrate_state", "days_count",
                                              "collection_started_at", "summary"}));
    EXPECT_EQ(s["enabled"], false);
    EXPECT_EQ(s["running"], false);
    EXPECT_EQ(s["hydrate_state"], "ok");
    EXPECT_EQ(s["days_count"], 0);
    EXPECT_EQ(s["collection_started_at"], "2026-01-01T00:00:00.000");
    EXPECT_EQ(s["summary"]["degrade_level"], 0);

    Json big = Json::object();
    big["pad"] = std::string(200'000, 'x');
    EXPECT_EQ(section(big)["summary_omitted"], "budget");
}

TEST_F(BundleSectionTest, AnotherAccountBeforeOrDuringTheWaitOmitsTheSummary)
{
    recorder.startTrafficSampling(7, false);
    signedIn = 8;
    EXPECT_EQ(section(), (Json{{"v", 1}, {"summary_omitted", "account-changed"}}));
    signedIn = 7;
    generation = kGeneration + 1;
    EXPECT_EQ(section(), (Json{{"v", 1}, {"summary_omitted", "account-changed"}}));

    generation = kGeneration;
    onKey = [this] { generation = kGeneration + 1; };
    const Json during = section();
    EXPECT_EQ(during["summary_omitted"], "account-changed");
    EXPECT_EQ(during["hydrate_state"], "ok");
}

TEST_F(BundleSectionTest, ASlowViewHydrateTimesOutAndGoesOn)
{
    recorder.startTrafficSampling(7, false);
    keyDelayMs = 5'000;
    const Json s = section();
    EXPECT_EQ(s["summary_omitted"], "timeout");
    EXPECT_EQ(s["hydrate_state"], "pending");
    EXPECT_TRUE(recorder.viewHydrateInFlight);
    bw::test::runTaskWithFakeClock(*clock, clock->sleep(5'000));
    bw::test::waitUntil([&] { return !recorder.viewHydrateInFlight; });
    EXPECT_EQ(recorder.hydrateState, TrafficHydrateState::ok);
}

TEST_F(BundleSectionTest, NoHistoryGivesStateOnlyAndAFailureGivesTheErrorSection)
{
    const Json stopped = section();
    EXPECT_EQ(keysOf(stopped), (QList<std::string>{"v", "enabled", "running", "hydrate_state"}));

    recorder.ops.authGeneration = []() -> qint64 { throw std::runtime_error("generation unreadable"); };
    EXPECT_EQ(section(), (Json{{"v", 1}, {"error", "generation unreadable"}}));
    EXPECT_EQ(logs.last(),
              QStringLiteral("[APP] [upload-bundle snapshot] traffic_sample fields failed: generation unreadable"));
}

} // namespace
