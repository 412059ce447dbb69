// The connections sampler on the fake clock, with a fetch the test answers.

#include "core/core_stats_sampler.h"
#include "models/records/app_log.h"
#include "support/fake_clock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace bw;
using Outcome = CoreStatsSampler::FetchOutcome;

TrackerInfo connection(const QString &id)
{
    TrackerInfo t;
    t.id = id;
    return t;
}

// ok has to be set by hand, because a default ConnectionsSnapshot reads as a failed fetch. Calling
// it with no ids still gives a successful, empty answer.
ConnectionsSnapshot good(std::initializer_list<const char *> ids)
{
    ConnectionsSnapshot s;
    s.ok = true;
    for (const char *id : ids)
        s.connections.append(connection(QString::fromUtf8(id)));
    return s;
}

// The fixture plays the core: the sampler calls its lambda for a fetch, and mode decides how that
// fetch ends. A test moves time with advance, then compares calls, the published sample and the
// captured log lines.
class SamplerTest : public ::testing::Test
{
protected:
    // answer finishes with a copy of the snapshot in answer, hold parks the fetch in pending until
    // the test completes it, and throwAtOnce throws before there is a task to await.
    enum class Mode { answer, hold, throwAtOnce };

    // The sink captures this, so TearDown has to replace it before the fixture is destroyed.
    void SetUp() override { setAppLogListSink([this](const Log &l) { logs.append(l.payload); }); }
    void TearDown() override { setAppLogListSink({}); }

    // Runs the loop's posted work (timed waits resume from there).
    static void settle()
    {
        // One pass can resume a coroutine that posts more work, hence several passes. The count is
        // fixed, so a longer chain of posted steps would need a higher one.
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    // Moves from one due timer to the next instead of jumping, so a timer armed by a resumed tick
    // counts from the right moment. With a 1 s tick, advance(3000) stops at 1000, 2000 and 3000 ms
    // and settles at each. A timer that kept re-arming itself with no delay would keep this loop
    // from ending.
    void advance(qint64 ms)
    {
        for (;;) {
            const std::optional<qint64> next = clock->msUntilNext();
            // With no timer due in the remaining time, or none at all, the clock still moves by
            // the rest, so nowMs ends exactly ms later.
            if (!next || *next > ms) {
                clock->advance(ms);
                settle();
                return;
            }
            clock->advance(*next);
            ms -= *next;
            settle();
        }
    }
    QStringList lines(const char *text) const { return logs.filter(QString::fromUtf8(text)); }

    // Declared before the sampler, so the fake clock is in place when the sampler is built and is
    // destroyed after it.
    test::ScopedFakeClock clock;
    Mode mode = Mode::answer;
    ConnectionsSnapshot answer = good({"a"});
    // Held fetches in the order they started, so pending[0] is the oldest. Completed entries stay
    // in the list until a test clears it.
    QList<OneShot<ConnectionsSnapshot>> pending;
    // Counts entries into fetch(), so a call that throws at once does not raise it.
    int calls = 0;
    QStringList logs;
    // A plain lambda, not a coroutine: the throw leaves the call itself instead of being stored in
    // a task. mode is read at each call, so a test can change it between ticks.
    CoreStatsSampler sampler{[this]() -> QCoro::Task<ConnectionsSnapshot> {
        if (mode == Mode::throwAtOnce)
            throw std::runtime_error("no core");
        return fetch();
    }};

private:
    // A QCoro task runs until its first suspension as soon as it is called, so calls has already
    // risen when the sampler gets the task back. Tests rely on this when they check calls without
    // settling.
    QCoro::Task<ConnectionsSnapshot> fetch()
    {
        ++calls;
        if (mode == Mode::answer) {
            // A copy: QCoro moves from an lvalue handed to co_return.
            ConnectionsSnapshot copy = answer;
            co_return copy;
        }
        // The copy in pending shares its result with the one awaited here, so completing
        // pending[i] resumes this coroutine. Changing mode later does not release a fetch that is
        // already held.
        OneShot<ConnectionsSnapshot> reply;
        pending.append(reply);
        co_return co_await reply;
    }
};

TEST_F(SamplerTest, TicksEverySecondAndSlowsToFiveAfterThreeFailures)
{
    sampler.acquireSamplerHold();
    EXPECT_EQ(calls, 1) << "the first hold ticks at once";
    EXPECT_EQ(sampler.sample().connections.size(), 1);
    EXPECT_EQ(sampler.sample().sampledAtMs, clock->nowMs());
    // Ticks at 1, 2 and 3 s join the one made at once, which gives four calls.
    advance(3000);
    EXPECT_EQ(calls, 4);

    answer = ConnectionsSnapshot{}; // ok false
    // The fetches at 4, 5 and 6 s fail and bring calls to 7. The third failure stretches the wait
    // to 5 s, so 4999 ms bring nothing and one more millisecond brings call 8, at 11 s.
    advance(3000);
    EXPECT_EQ(sampler.sample().failureCount, 3);
    EXPECT_EQ(sampler.sample().connections.size(), 1) << "a bad fetch keeps the last good list";
    advance(4999);
    EXPECT_EQ(calls, 7);
    advance(1);
    EXPECT_EQ(calls, 8);

    answer = good({"b", "c"});
    // Call 9 still has to wait out the slow interval. Its success sets the failure count to 0, and
    // call 10 follows 1 s later.
    advance(5000);
    EXPECT_EQ(sampler.sample().failureCount, 0);
    advance(1000);
    EXPECT_EQ(calls, 10) << "a good fetch brings the 1 s tick back";
    sampler.releaseSamplerHold();
    EXPECT_EQ(sampler.sample(), ConnectionSample{});
    advance(10000);
    EXPECT_EQ(calls, 10);
}

TEST_F(SamplerTest, AHangingFetchClosesTheGateUntilItSettles)
{
    mode = Mode::hold;
    sampler.acquireSamplerHold();
    // 25 s is the salvage timeout. The sampler gives up on the result then, but the fetch itself
    // is still running, so the gate must stay shut or a second fetch would overlap it.
    advance(25000);
    EXPECT_EQ(lines("[conn-sampler] fetch exceeded 25s salvage timeout; transport gate stays closed until the "
                    "fetch settles")
                  .size(),
              1);
    // The timeout is the first failure, and the slow ticks at 30 s and 35 s add one each, which
    // makes three without a new fetch.
    advance(10000);
    EXPECT_EQ(calls, 1) << "nothing new starts while the fetch hangs";
    EXPECT_EQ(sampler.sample().failureCount, 3) << "two ticks counted the fetch still in flight";

    // Switched before the held fetch completes, so that the next fetch answers by itself and is
    // not parked too.
    mode = Mode::answer;
    ASSERT_EQ(pending.size(), 1);
    pending[0].complete(good({"late"}));
    settle();
    EXPECT_TRUE(sampler.sample().connections.isEmpty()) << "the salvaged fetch's result is dropped";
    // Settling the old fetch opens the gate but starts nothing by itself; the next slow tick, at
    // 40 s, makes call 2.
    advance(5000);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(sampler.sample().connections.size(), 1);
    EXPECT_EQ(sampler.sample().failureCount, 0);
}

TEST_F(SamplerTest, AFetchOverEightSecondsSlowsTheTicksOnlyWhenItEndsBadly)
{
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok);
        mode = Mode::hold;
        // The sampler and these members live through both rounds, so pending[0] must be this
        // round's fetch and calls must start again from 0.
        pending.clear();
        calls = 0;
        sampler.acquireSamplerHold();
        advance(9000);
        mode = Mode::answer;
        pending[0].complete(ok ? good({"a"}) : ConnectionsSnapshot{});
        settle();
        // The fetch ends at 9 s. After a good end the ticks at 10 to 14 s bring calls from 1 to 6;
        // after a bad one the next tick comes 5 s later, at 14 s, as call 2.
        advance(1000);
        EXPECT_EQ(calls, ok ? 2 : 1);
        advance(4000);
        EXPECT_EQ(calls, ok ? 6 : 2);
        sampler.releaseSamplerHold();
    }
}

TEST_F(SamplerTest, PausesWhileHiddenOrInTheBackgroundButNotWhenInactive)
{
    sampler.setWindowVisible(false);
    sampler.acquireSamplerHold();
    advance(5000);
    EXPECT_EQ(calls, 0) << "a hold taken while hidden fetches nothing";
    sampler.setWindowVisible(true);
    // The line reports 0 starts, although one fetch has begun by the time setWindowVisible
    // returns.
    EXPECT_EQ(lines("[conn-sampler] sampling resumed fetchStarts=0").size(), 1);
    EXPECT_EQ(calls, 1);

    sampler.onLifecycleChanged(AppLifecycleState::inactive);
    advance(1000);
    EXPECT_EQ(calls, 2) << "inactive does not pause";

    for (const AppLifecycleState state :
         {AppLifecycleState::hidden, AppLifecycleState::paused, AppLifecycleState::detached}) {
        SCOPED_TRACE(int(state));
        const int before = calls;
        sampler.onLifecycleChanged(state);
        advance(5000);
        EXPECT_EQ(calls, before);
        sampler.onLifecycleChanged(AppLifecycleState::resumed);
        // Checked without settling: the return to resumed has to tick inside the call, not at some
        // later timer.
        EXPECT_EQ(calls, before + 1);
    }
    EXPECT_EQ(lines("[conn-sampler] sampling paused (app lifecycle)").size(), 3);
    EXPECT_EQ(lines("[conn-sampler] sampling paused (window hidden)").size(), 1);
}

TEST_F(SamplerTest, AResumeWhileAFetchIsInFlightWaitsForIt)
{
    mode = Mode::hold;
    sampler.acquireSamplerHold();
    sampler.setWindowVisible(false);
    // Showing the window again would normally tick at once, but the held fetch is in flight, so
    // the tick waits for it instead of starting a second one.
    sampler.setWindowVisible(true);
    EXPECT_EQ(calls, 1);
    mode = Mode::answer;
    pending[0].complete(good({"a"}));
    settle();
    EXPECT_EQ(calls, 1) << "the waiting tick scheduled the next one";
    EXPECT_EQ(sampler.sample().connections.size(), 1);
    advance(1000);
    EXPECT_EQ(calls, 2);
    // A second second is checked because two tick chains left by the hide and show would each
    // fetch, and calls would grow by more than one a second.
    advance(1000);
    EXPECT_EQ(calls, 3) << "one tick chain";
}

TEST_F(SamplerTest, HiddenAgainBeforeTheAwaitedFetchSettlesFetchesNothingUntilShown)
{
    mode = Mode::hold;
    sampler.acquireSamplerHold();
    sampler.onLifecycleChanged(AppLifecycleState::hidden);
    sampler.onLifecycleChanged(AppLifecycleState::resumed);
    // The repeated resume must not leave a second tick waiting for the held fetch.
    sampler.onLifecycleChanged(AppLifecycleState::resumed);
    // Hidden while a resumed tick still waits, so that tick has to look at visibility again once
    // the fetch settles.
    sampler.setWindowVisible(false);
    mode = Mode::answer;
    pending[0].complete(good({"a"}));
    advance(10000);
    EXPECT_EQ(calls, 1);
    sampler.setWindowVisible(true);
    EXPECT_EQ(calls, 2) << "nothing in flight: the return ticks at once";
    advance(1000);
    EXPECT_EQ(calls, 3);
}

TEST_F(SamplerTest, AResultAfterTheLastReleaseIsDropped)
{
    mode = Mode::hold;
    sampler.acquireSamplerHold();
    sampler.releaseSamplerHold();
    int changes = 0;
    // Connected after the release, so the count holds just what the late result might publish.
    QObject::connect(&sampler, &CoreStatsSampler::sampleChanged, [&] { ++changes; });
    pending[0].complete(good({"a"}));
    // 30 s outlasts the 25 s salvage timeout, so a timeout left running after the release would
    // show here too.
    advance(30000);
    EXPECT_EQ(sampler.sample(), ConnectionSample{});
    EXPECT_EQ(changes, 0);
}

TEST_F(SamplerTest, TheSharedFetchIsShared)
{
    mode = Mode::hold;
    sampler.acquireSamplerHold();
    // Both calls join the fetch the tick started, which is why calls is still 1 below.
    EXPECT_TRUE(sampler.sharedConnectionsFetch().sameAs(sampler.sharedConnectionsFetch()));
    pending[0].complete(good({"a"}));
    settle();
    sampler.releaseSamplerHold();
    EXPECT_EQ(calls, 1);

    // With no holder and nothing in flight, the call starts a fetch of its own.
    OneShot<Outcome> shared = sampler.sharedConnectionsFetch();
    EXPECT_EQ(calls, 2);
    sampler.acquireSamplerHold();
    EXPECT_EQ(calls, 2) << "a tick waits for the borrowed fetch";
    pending[1].complete(good({"x", "y"}));
    settle();
    ASSERT_TRUE(shared.isSettled());
    EXPECT_EQ(shared.value()->value().connections.size(), 2);
    EXPECT_EQ(sampler.sample().connections.size(), 2) << "and publishes its result";
    EXPECT_EQ(sampler.sample().failureCount, 0);
    // The core was asked twice, but just the first fetch came from a tick.
    EXPECT_EQ(sampler.fetchStarts(), 1) << "borrowed fetches are not the sampler's own";
}

TEST_F(SamplerTest, FailureLinesAreRateLimitedToOneAMinute)
{
    mode = Mode::throwAtOnce;
    for (int i = 0; i < 20; ++i) {
        // The exception does not reach the caller: it gets a OneShot that is already settled with
        // a snapshot whose ok is false.
        const OneShot<Outcome> none = sampler.sharedConnectionsFetch();
        ASSERT_TRUE(none.isSettled());
        EXPECT_FALSE(none.value()->value().ok);
        advance(1000);
    }
    EXPECT_EQ(lines("[conn-sampler] shared fetch threw synchronously: no core").size(), 1);
    // The loop logs at 0 s and holds back the failures from 1 to 19 s. These 40 s take the clock
    // from 20 s to 60 s, where the next failure opens a new window and reports the 19.
    advance(40000);
    (void)sampler.sharedConnectionsFetch();
    const QStringList all = lines("[conn-sampler] shared fetch threw synchronously: no core");
    ASSERT_EQ(all.size(), 2);
    EXPECT_TRUE(all[1].endsWith(" (+19 more in last window)")) << all[1].toStdString();
}

TEST_F(SamplerTest, TheLastOfTwoHoldersStopsThePollingAndExtraReleasesCountForNothing)
{
    sampler.acquireSamplerHold();
    sampler.acquireSamplerHold();
    advance(CoreStatsSampler::kTickMs);
    ASSERT_FALSE(sampler.sample().connections.isEmpty());

    sampler.releaseSamplerHold();
    const int before = calls;
    advance(3 * CoreStatsSampler::kTickMs);
    EXPECT_GT(calls, before) << "one holder left: still polling";

    int published = 0;
    QObject::connect(&sampler, &CoreStatsSampler::sampleChanged, [&published] { ++published; });
    sampler.releaseSamplerHold();
    EXPECT_EQ(sampler.sample(), ConnectionSample{});
    EXPECT_EQ(published, 1);
    // No timer may be left at all, so a timeout has to go together with the next tick.
    EXPECT_EQ(clock->pendingTimers(), 0);
    const int stopped = calls;
    advance(5 * CoreStatsSampler::kTickMs);
    EXPECT_EQ(calls, stopped);

    // The count stops at 0. If it went to -2, the next acquire would give -1 and polling would not
    // start.
    sampler.releaseSamplerHold();
    sampler.releaseSamplerHold();
    EXPECT_EQ(sampler.holdCount(), 0);
    EXPECT_EQ(published, 1) << "a release with none held publishes nothing";
    sampler.acquireSamplerHold();
    EXPECT_EQ(sampler.holdCount(), 1);
    advance(CoreStatsSampler::kTickMs);
    EXPECT_GT(calls, stopped) << "one hold after extra releases polls again";
    sampler.releaseSamplerHold();
    EXPECT_EQ(clock->pendingTimers(), 0);
}

} // namespace
