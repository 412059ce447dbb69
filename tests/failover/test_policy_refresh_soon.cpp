// Reading the stored policy snapshot back, and the proactive fetch 3 s after
// it is asked for: one log line per request, failures logged, a coordinator
// that has gone not fetched for.

#include "failover/policy_refresh_soon.h"
#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace bw;

// Stands in for the real coordinator: each call leaves its target revision in the list, and a call
// can be made to fail by setting a message first.
class RecordingRefresher final : public PolicyRefresher
{
public:
    QCoro::Task<> refreshPolicySingleFlight(int targetRevision) override
    {
        // Recorded ahead of the throw, so a failed fetch still counts as one that was asked for.
        targets.append(targetRevision);
        if (failWith)
            throw std::runtime_error(failWith);
        // This keyword makes the body a coroutine, so the exception above is kept in the task and
        // surfaces where the task is awaited, not at the call.
        co_return;
    }
    QList<int> targets;
    // Null means success. The pointer is not owned, so it must point at text that outlives the
    // calls, such as a literal.
    const char *failWith = nullptr;
};

class PolicyRefreshSoonTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Filtering by tag keeps unrelated records out of the list, since the tests address lines
        // by index. The sink captures the fixture, so TearDown has to replace it before the
        // fixture is destroyed.
        setAppLogListSink([this](const Log &record) {
            if (record.payload.contains(QStringLiteral("[PolicyRefreshCoordinator]")))
                lines.append(record.payload);
        });
    }
    void TearDown() override { setAppLogListSink({}); }

    test::ScopedFakeClock clock;
    QStringList lines;
};

TEST_F(PolicyRefreshSoonTest, EachRequestLogsAndFetchesThreeSecondsLater)
{
    auto coordinator = std::make_shared<RecordingRefresher>();
    schedulePolicyRefreshSoon(coordinator, QStringLiteral("cold_cache"));
    schedulePolicyRefreshSoon(coordinator, QStringLiteral("post_restore_refresh"));
    // One millisecond short of the delay neither the fetch nor its log line has happened: the line
    // is written when the delay ends, not when the request is made.
    clock->advance(kPolicyRefreshSoonDelayMs - 1);
    EXPECT_TRUE(coordinator->targets.isEmpty());
    EXPECT_TRUE(lines.isEmpty());

    clock->advance(1);
    ASSERT_TRUE(test::waitUntil([&] { return coordinator->targets.size() == 2; }));
    // Two requests give two fetches with the same target; the second neither replaces nor joins
    // the first.
    EXPECT_EQ(coordinator->targets, (QList<int>{2147483647, 2147483647}));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).endsWith(QStringLiteral("[PolicyRefreshCoordinator] proactive fetch (reason=cold_cache)")));
    EXPECT_TRUE(
        lines.at(1).endsWith(QStringLiteral("[PolicyRefreshCoordinator] proactive fetch (reason=post_restore_refresh)")));
}

TEST_F(PolicyRefreshSoonTest, AFailedFetchIsLoggedAndAGoneCoordinatorIsNotFetched)
{
    auto failing = std::make_shared<RecordingRefresher>();
    failing->failWith = "code=500";
    schedulePolicyRefreshSoon(failing, QStringLiteral("cache_corrupted"));
    auto gone = std::make_shared<RecordingRefresher>();
    schedulePolicyRefreshSoon(gone, QStringLiteral("scope_mismatch"));
    // The weak pointer is taken before the reset, which drops the test's own reference while the
    // request is still waiting.
    std::weak_ptr<RecordingRefresher> watch = gone;
    gone.reset();

    clock->advance(kPolicyRefreshSoonDelayMs);
    // Three lines are expected: the failing request's reason, its failure, then the reason of the
    // request whose coordinator is gone. That last request still logs, but has nothing to fetch
    // with.
    ASSERT_TRUE(test::waitUntil([&] { return lines.size() == 3; }));
    EXPECT_TRUE(lines.at(1).endsWith(QStringLiteral("[PolicyRefreshCoordinator] proactive fetch failed: code=500")))
        << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(2).endsWith(QStringLiteral("proactive fetch (reason=scope_mismatch)")));
    EXPECT_TRUE(watch.expired());
}

TEST_F(PolicyRefreshSoonTest, TheSnapshotTextIsReadAsStored)
{
    test::MemoryPreferences prefs;
    // Declared after the preferences it installs, so the override is undone before they are
    // destroyed.
    const ScopedOverride use(installedPreferences(), &prefs);
    // With no stored key the result is nullopt, which callers can tell from a stored text.
    EXPECT_EQ(test::runTask(readFailoverPolicySnapshotText()), std::nullopt);
    // The outer spaces would be lost if reading trimmed the text or parsed and rewrote it.
    const QString stored = QStringLiteral(" {\"schema_version\": 1} ");
    ASSERT_TRUE(prefs.setString(QStringLiteral("client_failover_policy_snapshot"), stored));
    EXPECT_EQ(test::runTask(readFailoverPolicySnapshotText()), std::optional<QString>(stored));
}

} // namespace
