// The last upgrade's outcome as the preferences keep it: its reading, the
// once-per-start load against the running build, the recording rules with
// their breaker guard, and the per-build failure counter.

#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "update/pending_upgrade_service.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using S = PendingUpgradeStatus;

const QString kState = QString::fromLatin1(kPendingUpgradeStateKey);
// The counter is a pair of keys, one build and its count, so it can hold the failures of one build
// at a time.
const QString kBuild = QString::fromLatin1(kInappFailureBuildKey);
const QString kCount = QString::fromLatin1(kInappFailureCountKey);

class OutcomeStoreTest : public ::testing::Test
{
protected:
    // Reads the store itself and not the service's copy, so a test can tell what was written from
    // what is only in memory. An empty optional means either that the key is absent or that its
    // JSON is no outcome.
    std::optional<UpdateOutcomeMarker> stored() const
    {
        const auto text = prefs.getString(kState);
        if (!text)
            return std::nullopt;
        return parseUpdateOutcomeMarker(Json::parse(text->toStdString()));
    }
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(bw::clock().nowMs(), Qt::UTC); }

    // The store must be declared before the override that points at it: members are destroyed in
    // reverse order, so the override ends while the store still exists.
    test::MemoryPreferences prefs;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::ScopedFakeClock fakeClock;
};

TEST(UpdateOutcomeJson, StatusRulesLenientIntegersAndNoTimeBelowOne)
{
    const auto read = [](const char *text) { return parseUpdateOutcomeMarker(Json::parse(text)); };
    // The status must be a string spelled exactly, case included, and "none" counts as no outcome.
    // A version of the wrong type rejects the whole marker, unlike a bad number, which costs only
    // its own field.
    for (const char *none : {R"("failedOnce")", R"({})", R"({"status":"none"})", R"({"status":"FailedOnce"})",
                             R"({"status":3})", R"({"status":"staleMarker","version":12})", R"([1])"})
        EXPECT_EQ(read(none), std::nullopt) << none;

    // Integers are read leniently: the text "130" gives 130, 3.9 is cut to 3, and "x" falls back
    // to 0 without losing the marker.
    const auto m = read(R"({"status":"breakerTripped","version":"2.1","build":"130","count":3.9,)"
                        R"("detected_at":1767225600,"purge_attempts":"x"})");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->status, S::breakerTripped);
    EXPECT_EQ(m->version, "2.1");
    EXPECT_EQ(m->build, 130);
    EXPECT_EQ(m->count, 3);
    EXPECT_EQ(m->purgeAttempts, 0);
    EXPECT_EQ(m->detectedAt, QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC));
    // A time below one second is dropped while the marker stays, so the optional can be
    // dereferenced here. 0.5 belongs with 0 and -4 because it is under one.
    for (const char *noTime : {R"({"status":"staleMarker","detected_at":0})",
                               R"({"status":"staleMarker","detected_at":-4})",
                               R"({"status":"staleMarker","detected_at":0.5})", R"({"status":"staleMarker"})"})
        EXPECT_EQ(read(noTime)->detectedAt, std::nullopt) << noTime;

    // What is written reads back as itself.
    const UpdateOutcomeMarker full{S::failedOnce, "2.0.0", 1, 4, 120, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)};
    // The three numbers 1, 4 and 120 differ, so two fields swapped between writer and reader would
    // break the equality.
    EXPECT_EQ(parseUpdateOutcomeMarker(encodeUpdateOutcomeMarker(full)), full);
}

TEST_F(OutcomeStoreTest, AFailureOfABuildIsDroppedOnceThatBuildOrALaterOneRuns)
{
    const UpdateOutcomeMarker failed{S::failedOnce, "2.0.0", 1, 0, 120, std::nullopt};
    // The marker is for build 120. Running 120 or 121 shows that the upgrade arrived and drops it;
    // 119 and 0 are still below it and keep it.
    const std::pair<qint64, bool> starts[] = {{120, false}, {121, false}, {119, true}, {0, true}};
    for (const auto &[running, kept] : starts) {
        SCOPED_TRACE(running);
        // All three keys are written anew in each pass, since the passes share one store and a
        // dropping load removes them.
        ASSERT_TRUE(prefs.setString(kState, QString::fromStdString(encodeUpdateOutcomeMarker(failed).dump())));
        ASSERT_TRUE(prefs.setInt(kBuild, 120));
        ASSERT_TRUE(prefs.setInt(kCount, 1));
        PendingUpgradeService service;
        service.loadUpgradeOutcome(running);
        EXPECT_EQ(service.outcome(), kept ? failed : UpdateOutcomeMarker{});
        EXPECT_EQ(prefs.contains(kState), kept);
        // The failure counter shares the marker's fate: both stay or both go.
        EXPECT_EQ(prefs.contains(kCount), kept);
        // Only the first load of a process counts.
        ASSERT_TRUE(prefs.setString(kState, QStringLiteral(R"({"status":"staleMarker","build":500})")));
        // Build 500 is above every running build used here, so this marker would be kept if it
        // were read; an unchanged outcome proves that the second load did nothing. The guard
        // belongs to the service object, as each pass makes a new one that loads again.
        service.loadUpgradeOutcome(running);
        EXPECT_EQ(service.outcome(), kept ? failed : UpdateOutcomeMarker{});
    }
    // Unreadable text keeps the default.
    ASSERT_TRUE(prefs.setString(kState, QStringLiteral("{oops")));
    PendingUpgradeService service;
    service.loadUpgradeOutcome(100);
    EXPECT_EQ(service.outcome(), UpdateOutcomeMarker{});
}

TEST_F(OutcomeStoreTest, TheRecordingRules)
{
    enum class Call { failure, breaker, stale };
    const UpdateOutcomeMarker none{};
    // The starting markers carry different purge attempts, 2 and 1, so the table shows which were
    // carried over. They have no time, so even a record with the same status and build differs
    // from them.
    const UpdateOutcomeMarker tripped120{S::breakerTripped, "2.0", 4, 2, 120, std::nullopt};
    const UpdateOutcomeMarker failed120{S::failedOnce, "2.0", 1, 1, 120, std::nullopt};
    struct Case
    {
        const char *name;
        UpdateOutcomeMarker before;
        Call call;
        int count;
        qint64 build;
        // None: nothing changes.
        std::optional<UpdateOutcomeMarker> after;
    };
    // The version matches the one passed to every call below, and the time comes from the fake
    // clock, so it can be compared exactly.
    const auto at = [&](S s, int count, int purge, qint64 build) {
        return UpdateOutcomeMarker{s, "2.0", count, purge, build, now()};
    };
    // A record takes status, build and time from the call but keeps the purge attempts already
    // held, even across builds: a failure of 121 over failed120 has count 1 and purge attempts 1.
    // A tripped breaker turns away failures and stale markers of its own build only, while a new
    // breaker replaces it. A breaker count of 0 is recorded as 2, and builds 0 and -1 record
    // nothing.
    const Case cases[] = {
        {"failure", none, Call::failure, 0, 120, at(S::failedOnce, 1, 0, 120)},
        {"failure keeps purge attempts", failed120, Call::failure, 0, 121, at(S::failedOnce, 1, 1, 121)},
        {"failure of build 0", none, Call::failure, 0, 0, std::nullopt},
        {"failure under a tripped breaker of the build", tripped120, Call::failure, 0, 120, std::nullopt},
        {"failure of another build than the breaker's", tripped120, Call::failure, 0, 121, at(S::failedOnce, 1, 2, 121)},
        {"breaker", failed120, Call::breaker, 3, 120, at(S::breakerTripped, 3, 1, 120)},
        {"breaker with no count", none, Call::breaker, 0, 120, at(S::breakerTripped, 2, 0, 120)},
        {"breaker over a breaker", tripped120, Call::breaker, 5, 120, at(S::breakerTripped, 5, 2, 120)},
        {"breaker of build -1", none, Call::breaker, 3, -1, std::nullopt},
        {"stale", failed120, Call::stale, 0, 120, at(S::staleMarker, 0, 1, 120)},
        {"stale under a tripped breaker of the build", tripped120, Call::stale, 0, 120, std::nullopt},
        {"stale of another build", tripped120, Call::stale, 0, 119, at(S::staleMarker, 0, 2, 119)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The store is not emptied between cases, so a marker from an earlier case may still be
        // there. That is why an unchanged case checks for zero writes and not for an absent key.
        prefs.clearWriteLog();
        PendingUpgradeService service;
        // Sets the outcome in memory without a write; otherwise the cases that expect no writes
        // would fail.
        service.setOutcome(c.before);
        switch (c.call) {
        case Call::failure:
            service.recordInAppFailure("2.0", c.build);
            break;
        case Call::breaker:
            service.recordBreakerTripped(c.count, "2.0", c.build);
            break;
        case Call::stale:
            service.recordStaleMarker("2.0", c.build);
            break;
        }
        EXPECT_EQ(service.outcome(), c.after.value_or(c.before));
        if (c.after)
            EXPECT_EQ(stored(), c.after);
        else
            EXPECT_EQ(prefs.writeCount(), 0);
    }
}

TEST_F(OutcomeStoreTest, ResetPurgeAttemptsAndAStoreThatRefuses)
{
    PendingUpgradeService service;
    service.recordStaleMarker("2.0", 120);
    service.hideForThisLaunch();
    // The spy is attached after the hide, so its single signal is the one from the reset, which
    // also shows the prompt again.
    QSignalSpy hidden(&service, &PendingUpgradeService::hiddenChanged);
    service.resetUpgradeOutcome();
    EXPECT_FALSE(prefs.contains(kState));
    EXPECT_EQ(service.outcome(), UpdateOutcomeMarker{});
    EXPECT_FALSE(service.hiddenForThisLaunch());
    EXPECT_EQ(hidden.count(), 1);

    service.recordInAppFailure("2.0", 120);
    // Each bump is written at once, so the store already reads 2 after two calls.
    service.bumpPurgeAttempts();
    service.bumpPurgeAttempts();
    EXPECT_EQ(stored()->purgeAttempts, 2);
    service.clearPurgeAttempts();
    EXPECT_EQ(stored()->purgeAttempts, 0);
    prefs.clearWriteLog();
    // With the attempts already at 0 there is nothing to change, and the store is left alone.
    service.clearPurgeAttempts();
    EXPECT_EQ(prefs.writeCount(), 0);

    // A refused write still changes the outcome in memory.
    prefs.refuseWrites(true);
    service.recordBreakerTripped(2, "2.0", 120);
    EXPECT_EQ(service.outcome().status, S::breakerTripped);
}

TEST_F(OutcomeStoreTest, TheFailureCounterCountsPerBuild)
{
    // Builds of 0 or less are not counted: the result is 0 and no key is created.
    EXPECT_EQ(incrementMacosInappFailureCount(0), 0);
    EXPECT_EQ(incrementMacosInappFailureCount(-3), 0);
    EXPECT_FALSE(prefs.contains(kBuild));
    EXPECT_EQ(incrementMacosInappFailureCount(130), 1);
    EXPECT_EQ(incrementMacosInappFailureCount(130), 2);
    EXPECT_EQ(macosInappFailureCount(130), 2);
    EXPECT_EQ(macosInappFailureCount(131), 0);
    // Counting another build takes over the pair: 131 starts at 1 and the 2 failures of 130 are
    // gone. Merely reading 131 just before gave 0 and changed nothing.
    EXPECT_EQ(incrementMacosInappFailureCount(131), 1);
    EXPECT_EQ(prefs.getInt(kBuild), 131);
    // A build without a stored count starts from what is missing, 0.
    ASSERT_TRUE(prefs.remove(kCount));
    EXPECT_EQ(incrementMacosInappFailureCount(131), 1);
    clearInappFailureCount();
    EXPECT_FALSE(prefs.contains(kBuild));
    EXPECT_FALSE(prefs.contains(kCount));
}

} // namespace
