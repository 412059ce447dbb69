// The recorder on a fake clock: start and stop per account, hydrates with
// their retries, ticks with and without a running proxy, housekeeping, and
// when the history is written.

#include "recorder_fixture.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::ScopedFakeClock;

// Adds stepping and counting helpers to the shared recorder fixture. Tests change the fixture's
// switches for the proxy, the reads, the writes and the fetch delay, move the fake clock, and then
// read the recorder's own fields along with the recorded file events and log lines.
class RecorderTest : public RecorderFixture
{
protected:
    // Moves the fake clock on, letting each fired timer's work finish first.
    void advance(qint64 ms)
    {
        settle();
        while (true) {
            const auto next = clock->msUntilNext();
            if (!next || *next > ms)
                break;
            clock->advance(*next);
            ms -= *next;
            settle();
        }
        clock->advance(ms);
        settle();
    }
    // Makes a real change and marks it through the recorder's own marker. The history has to be
    // loaded first, because the optional is dereferenced.
    void changeHistory() { addIpcUnavailableMinute(&*recorder.history, recorder.dirtyMarker()); }
    // Compares whole strings, so a read of "u7.bin.bak" is not counted as one of "u7.bin".
    int countEvents(const QString &e) const { return int(events.count(e)); }
};

TEST_F(RecorderTest, ASecondStartIsIgnoredAndAnotherAccountGetsTheFirstOnesFinalFlushFirst)
{
    startAndLoad(7);
    const qint64 generation = recorder.generation;
    recorder.startTrafficSampling(7, true);
    // The generation changes with a start that takes effect, so an equal value shows that the
    // repeated call for the same account was ignored.
    EXPECT_EQ(recorder.generation, generation);

    changeHistory();
    events.clear();
    recorder.startTrafficSampling(8, true);
    settle();
    // The order matters as much as the content: the old account's data is written before anything
    // of the new one is read.
    EXPECT_EQ(events, (QStringList{QStringLiteral("write u7.bin"), QStringLiteral("read u8.bin"),
                                   QStringLiteral("read u8.bin.bak")}));
    EXPECT_EQ(recorder.accountId, 8);
    EXPECT_EQ(recorder.history->accountId, 8);
    EXPECT_TRUE(logs.filter(QRegularExpression(QStringLiteral("final flush for u7 done \\(\\d+B\\)$"))).size() == 1);
}

TEST_F(RecorderTest, WithRecordingOffOnlyHousekeepingRunsAndTheViewHydrateNeverArmsATick)
{
    for (const bool uncertainLock : {false, true}) {
        SCOPED_TRACE(uncertainLock);
        lockUncertain = uncertainLock;
        logs.clear();
        events.clear();
        // The two passes reach the same state by different ways. The first asks for no recording;
        // the second asks for it and is refused because of the uncertain lock, which is the one
        // case that is logged.
        recorder.startTrafficSampling(7, uncertainLock);
        settle();
        EXPECT_FALSE(recorder.recordingEnabled);
        EXPECT_TRUE(events.isEmpty());
        EXPECT_FALSE(recorder.sampleTimer);
        EXPECT_TRUE(recorder.housekeepingTimer);
        const QStringList expectedLogs =
            uncertainLock ? QStringList{QStringLiteral(
                                "[APP] [traffic-sample] recording disabled this session: single-instance lock authority "
                                "uncertain (possible dual writer on shared store); history stays readable, preference "
                                "untouched")}
                          : QStringList{};
        EXPECT_EQ(logs.filter(QStringLiteral("recording disabled")), expectedLogs);

        // The view loads the history on request, though the start itself read no file. A
        // successful load must not be taken as leave to begin sampling.
        bw::test::runTaskWithFakeClock(*clock, recorder.hydrateTrafficView());
        EXPECT_EQ(recorder.hydrateState, TrafficHydrateState::ok);
        EXPECT_TRUE(recorder.history);
        advance(200'000);
        EXPECT_FALSE(recorder.sampleTimer);
        EXPECT_EQ(fetches, 0);
        // Needed for the second pass, as a recorder that is still running would ignore another
        // start for account 7.
        recorder.stopTrafficSampleRecorder();
        settle();
    }
}

TEST_F(RecorderTest, TransientHydrateFailuresWalkTheBackoffThenGiveUp)
{
    readsTransient = true;
    recorder.startTrafficSampling(7, true);
    settle();
    EXPECT_EQ(countEvents(QStringLiteral("read u7.bin")), 1);
    // The waits follow the first, second and third failure. With the read at the start that makes
    // 4 reads, and each step checks that the retry comes at the exact millisecond and not before.
    for (const qint64 wait : {60'000, 300'000, 900'000}) {
        const int before = countEvents(QStringLiteral("read u7.bin"));
        advance(wait - 1);
        EXPECT_EQ(countEvents(QStringLiteral("read u7.bin")), before);
        advance(1);
        EXPECT_EQ(countEvents(QStringLiteral("read u7.bin")), before + 1);
    }
    EXPECT_EQ(recorder.hydrateState, TrafficHydrateState::stoppedTransient);
    EXPECT_EQ(logs.filter(QStringLiteral("hydrate failed after")),
              QStringList{QStringLiteral("[APP] [traffic-sample] hydrate failed after 3 transient retries; sampling "
                                         "stays off this session (30-day history protected)")});
    EXPECT_FALSE(recorder.sampleTimer);
}

TEST_F(RecorderTest, AFetchTimeOutCountsAMinuteOfUnavailabilityWithoutALine)
{
    proxyRuns = true;
    // Has to be longer than kSampleFetchTimeoutMs, or the answer would arrive in time and no
    // unavailable minute would be counted.
    fetchDelayMs = 40'000;
    startAndLoad();
    // Loading may log lines of its own; clearing them lets the check below cover the timed-out
    // tick alone.
    logs.clear();
    advance(60'000 + kSampleFetchTimeoutMs);
    EXPECT_EQ(fetches, 1);
    ASSERT_FALSE(recorder.history->hours.isEmpty());
    EXPECT_EQ(recorder.history->hours.last().ipcUnavailableSeconds, 60);
    EXPECT_TRUE(recorder.dirty);
    EXPECT_TRUE(logs.isEmpty());
    EXPECT_TRUE(recorder.sampleTimer);
}

TEST_F(RecorderTest, AStoppedProxyKeepsTicksArmedWithoutFetchingAndEmptiesTheBaselineOnce)
{
    startAndLoad();
    // Pretends that the proxy ran until now, so the next tick sees the change from running to
    // stopped and forgets the old counters.
    recorder.proxyWasRunning = true;
    recorder.sampling->connectionBaseline.insert(QStringLiteral("c1"), UpDownBytes{1, 2});
    recorder.sampling->lastSampleAtMs = 1;
    advance(60'000);
    EXPECT_TRUE(recorder.sampling->connectionBaseline.isEmpty());
    EXPECT_FALSE(recorder.sampling->lastSampleAtMs);
    EXPECT_FALSE(recorder.proxyWasRunning);
    // Planted after the change was handled. It survives the next tick, which shows that the
    // baseline is emptied on the change and not on each stopped tick.
    recorder.sampling->connectionBaseline.insert(QStringLiteral("c2"), UpDownBytes{1, 2});
    advance(60'000);
    EXPECT_EQ(recorder.sampling->connectionBaseline.size(), 1);
    EXPECT_EQ(fetches, 0);
    EXPECT_TRUE(recorder.sampleTimer);
}

TEST_F(RecorderTest, AStopDuringAFetchArmsNoTick)
{
    proxyRuns = true;
    fetchDelayMs = 20'000;
    startAndLoad();
    // The tick fires within the first 60'000 ms and its fetch takes 20'000, so at this point the
    // recorder is waiting for the answer.
    advance(70'000);
    ASSERT_EQ(fetches, 1);
    ASSERT_TRUE(recorder.tickInFlight);
    recorder.stopTrafficSampleRecorder();
    // Long enough for the pending fetch to end. The tick then finishes its work, but must notice
    // the stop and leave the timer unset.
    advance(20'000);
    EXPECT_FALSE(recorder.sampleTimer);
    EXPECT_FALSE(recorder.tickInFlight);
}

TEST_F(RecorderTest, HousekeepingRearmsDailyUnlessTheRecorderMovedOnMeanwhile)
{
    int purges = 0;
    recorder.ops.purgeOldFiles = [&](const QString &, qint64) {
        ++purges;
        return IoResult::success();
    };
    recorder.startTrafficSampling(7, false);
    advance(kFirstHousekeepingMs);
    EXPECT_EQ(purges, 1);
    advance(kHousekeepingIntervalMs);
    EXPECT_EQ(purges, 2);

    // The run fires, then another account starts before its maintenance
    // link ran: the stale run must not replace the new start's schedule.
    clock->advance(kHousekeepingIntervalMs);
    recorder.startTrafficSampling(8, false);
    settle();
    EXPECT_EQ(purges, 3);
    // The pending timer is the new start's first run. If the stale run had armed its own, the wait
    // would be tied to the daily interval instead.
    EXPECT_EQ(clock->msUntilNext(), kFirstHousekeepingMs);
}

TEST_F(RecorderTest, NoFlushBeforeTheSpacingAfterTheHydrate)
{
    startAndLoad();
    const qint64 hydratedAt = clock->nowMs();
    changeHistory();
    // The time is passed in while the clock stands still, so the spacing can be tested on its own.
    // One millisecond short writes nothing; the exact spacing is enough.
    recorder.flushIfDue(hydratedAt + kFlushSpacingMs - 1);
    settle();
    EXPECT_EQ(countEvents(QStringLiteral("write u7.bin")), 0);
    recorder.flushIfDue(hydratedAt + kFlushSpacingMs);
    settle();
    EXPECT_EQ(countEvents(QStringLiteral("write u7.bin")), 1);
    EXPECT_FALSE(recorder.dirty);
}

TEST_F(RecorderTest, FailedFlushesBackOffAndASuccessResetsTheStreak)
{
    startAndLoad();
    // Gets past the spacing after the load, so that from here on the failure backoff alone decides
    // when a write is tried.
    advance(kFlushSpacingMs);
    changeHistory();
    writesFail = true;
    // A write is recorded as an event even when it fails, so this counts attempts, not successes.
    const auto attempts = [&] { return countEvents(QStringLiteral("write u7.bin")); };
    recorder.flushIfDue(clock->nowMs());
    settle();
    ASSERT_EQ(attempts(), 1);
    EXPECT_EQ(recorder.flushFailureStreak, 1);
    EXPECT_EQ(logs.filter(QStringLiteral("flush attempt failed")).value(0),
              QStringLiteral("[APP] [traffic-sample] flush attempt failed (streak 1, backoff-gated retry): disk full"));
    // After one, two and three failures; the third retry succeeds.
    for (const qint64 wait : {60'000, 300'000, 900'000}) {
        const int before = attempts();
        advance(wait - 1);
        recorder.flushIfDue(clock->nowMs());
        settle();
        EXPECT_EQ(attempts(), before);
        advance(1);
        // Writes keep failing until the last round, whose wait of 900'000 ms follows the third
        // failure. Success there sets the streak back to 0.
        writesFail = wait != 900'000;
        recorder.flushIfDue(clock->nowMs());
        settle();
        EXPECT_EQ(attempts(), before + 1);
    }
    EXPECT_EQ(recorder.flushFailureStreak, 0);
    EXPECT_FALSE(recorder.dirty);
}

TEST_F(RecorderTest, AChangeDuringAFlushKeepsTheHistoryDirty)
{
    startAndLoad();
    changeHistory();
    // A copy of the original worker, taken before the replacement. Reading ops.encodeWorker inside
    // the new one would make it call itself.
    const auto encode = recorder.ops.encodeWorker;
    recorder.ops.encodeWorker = [&, encode](UsageEncodeRequest request) {
        // Marks a change after the flush has taken its data. The write succeeds without that
        // change, so clearing the dirty flag would lose it until something else changes.
        recorder.markHistoryDirty();
        return encode(std::move(request));
    };
    bw::test::runTaskWithFakeClock(*clock, recorder.enqueueFlush());
    EXPECT_EQ(countEvents(QStringLiteral("write u7.bin")), 1);
    EXPECT_EQ(recorder.flushFailureStreak, 0);
    EXPECT_TRUE(recorder.dirty);
}

TEST_F(RecorderTest, ASecondFlushRequestWaitsOnTheFirst)
{
    startAndLoad();
    changeHistory();
    auto first = recorder.enqueueFlush();
    ASSERT_EQ(recorder.pendingLinks(), 1);
    // Asked for while the first link is still pending, so it joins that link. The count stays at 1
    // and a single write follows.
    auto second = recorder.enqueueFlush();
    EXPECT_EQ(recorder.pendingLinks(), 1);
    settle();
    EXPECT_EQ(countEvents(QStringLiteral("write u7.bin")), 1);
}

TEST_F(RecorderTest, AStopWritesADirtyHistoryOnceAndANewStartReadsItBack)
{
    startAndLoad();
    events.clear();
    // Nothing has changed since the load, so the stop has nothing to write and touches no file.
    recorder.stopTrafficSampleRecorder();
    settle();
    EXPECT_TRUE(events.isEmpty());

    startAndLoad();
    changeHistory();
    // Copied before the stop, to compare with what the next start reads back from the store.
    const UsageHistory written = *recorder.history;
    recorder.stopTrafficSampleRecorder();
    settle();
    EXPECT_EQ(logs.filter(QRegularExpression(QStringLiteral("^\\[APP\\] \\[traffic-sample\\] final flush for u7 done "
                                                            "\\(\\d+B\\)$")))
                  .size(),
              1);
    startAndLoad();
    EXPECT_EQ(recorder.history, written);
}

TEST_F(RecorderTest, APurgeRunsAfterTheFinalFlushOnTheSameChain)
{
    // The free functions used below act on the installed recorder, so the fixture's own has to be
    // put there.
    const ScopedOverride useRecorder(installedTrafficSampleRecorder(), &recorder);
    startAndLoad();
    changeHistory();
    const QString dir = bw::test::runTaskWithFakeClock(*clock, trafficSampleDir());
    // Not waited for: the final flush is still queued when the purge is requested. The purge has
    // to run behind it, since a flush that came later would bring the deleted directory back.
    stopTrafficSampleRecorder();
    EXPECT_TRUE(bw::test::runTaskWithFakeClock(*clock, purgeAllTrafficSamples()));
    EXPECT_EQ(countEvents(QStringLiteral("write u7.bin")), 1);
    EXPECT_FALSE(QFileInfo::exists(dir));

    // Replaces the deletion with one that fails. The purge then reports false and logs the reason
    // instead of throwing.
    recorder.ops.deleteStoreDir = [](QString) -> QCoro::Task<Expected<bool, QString>> {
        co_return unexpected(QStringLiteral("busy"));
    };
    EXPECT_FALSE(bw::test::runTaskWithFakeClock(*clock, purgeAllTrafficSamples()));
    EXPECT_EQ(logs.last(),
              QStringLiteral("[APP] [traffic-sample] purge failed (files stay encrypted; 30d sweep fallback): busy"));
}

} // namespace
