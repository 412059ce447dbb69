// Delay results into the delay map, and the suppression of passive results
// around a manual test.

#include "core/delay_records.h"
#include "models/state/app_state_providers.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

// Serves as the outer key of the delay map and of the tracker's keys; these tests send no request
// to it.
const QString kUrl = QStringLiteral("http://127.0.0.1/generate_204");

class DelayRecordsTest : public ::testing::Test
{
protected:
    // Gives nullopt both for a name with no entry and for an entry that holds no value, so it
    // cannot tell the two apart.
    std::optional<qint64> stored(const QString &name)
    {
        return container.read(delayDataSourceProvider).value(kUrl).value(name, std::nullopt);
    }
    // The result says whether the delay was accepted, not whether the map changed: storing the
    // same value again also gives true.
    bool set(const QString &name, std::optional<qint64> value, DelayTestSource source)
    {
        return setDelay(container, Delay{name, kUrl, value}, source, tracker);
    }

    // Comes first so that the tracker is created and used while the fake clock is in place.
    test::ScopedFakeClock clock;
    ProviderContainer container;
    DelayTestTracker tracker;
};

// What a test measured is what is stored, shown and sorted by, whatever
// region the proxy's name suggests.
TEST_F(DelayRecordsTest, StoresTheMeasuredDelay)
{
    struct Row
    {
        const char *name;
        qint64 measured;
        DelayTestSource source;
    };
    const Row rows[] = {
        {"香港 01", 400, DelayTestSource::passive},
        {"美国 洛杉矶", 1000, DelayTestSource::manual},
        {"_e12_日本 东京", 30, DelayTestSource::passive},
        {"plain", 1, DelayTestSource::manual},
    };
    // The rows share one container, so each result is added next to those already stored for the
    // same URL.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(set(QString::fromUtf8(r.name), r.measured, r.source));
        EXPECT_EQ(stored(QString::fromUtf8(r.name)), r.measured);
    }
}

TEST_F(DelayRecordsTest, PassiveResultsNeedAValueAndManualOnesStoreWhatTheyHave)
{
    struct Row
    {
        std::optional<qint64> value;
        DelayTestSource source;
        bool kept;
    };
    // Zero, a negative number and no value are turned away when passive, yet stored when manual,
    // since a manual test has to show its running or failed state in place of the old delay.
    const Row rows[] = {
        {0, DelayTestSource::passive, false},   {-1, DelayTestSource::passive, false},
        {std::nullopt, DelayTestSource::passive, false}, {0, DelayTestSource::manual, true},
        {-1, DelayTestSource::manual, true},    {std::nullopt, DelayTestSource::manual, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << r.value.value_or(999) << " " << int(r.source));
        // Every row starts from 77, so a rejected result is seen as 77 left alone, not as a
        // missing entry.
        container.set(delayDataSourceProvider, DelayMap{{kUrl, {{QStringLiteral("p"), 77}}}});
        EXPECT_EQ(set(QStringLiteral("p"), r.value, r.source), r.kept);
        EXPECT_EQ(stored(QStringLiteral("p")), r.kept ? r.value : std::optional<qint64>(77));
    }
}

TEST_F(DelayRecordsTest, AnUnchangedValueIsNotAnnounced)
{
    int changes = 0;
    auto sub = container.listen(delayDataSourceProvider, [&](const DelayMap &, const DelayMap &) { ++changes; });
    EXPECT_TRUE(set(QStringLiteral("p"), 120, DelayTestSource::passive));
    // Accepted, hence true, but equal to what is stored, so the map is not written and the
    // listener stays at one change.
    EXPECT_TRUE(set(QStringLiteral("p"), 120, DelayTestSource::passive));
    EXPECT_EQ(changes, 1);
    // Unknown counts as absent: storing none where nothing is stored writes nothing.
    EXPECT_TRUE(set(QStringLiteral("q"), std::nullopt, DelayTestSource::manual));
    EXPECT_EQ(changes, 1);
    // A first real value for q is a change, which shows that the quiet write above was skipped for
    // its content and not for its name.
    EXPECT_TRUE(set(QStringLiteral("q"), 5, DelayTestSource::manual));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(stored(QStringLiteral("p")), 120);
}

TEST_F(DelayRecordsTest, PassiveResultsWaitOutAManualTest)
{
    const QString p = QStringLiteral("p");
    tracker.beginManualTest(kUrl, p);
    // Manual results pass while their own test runs; the suppression holds back passive ones
    // alone.
    EXPECT_TRUE(set(p, 0, DelayTestSource::manual));
    // At 29 s the 30 s of a running test still hold. The end then starts a shorter 3 s wait, up to
    // 32 s: a passive result at 31.9 s is refused and one at 32.1 s is stored.
    clock->advance(29000);
    EXPECT_FALSE(set(p, 50, DelayTestSource::passive)) << "during the test";
    EXPECT_TRUE(set(p, 400, DelayTestSource::manual));
    tracker.endManualTest(kUrl, p);
    clock->advance(2900);
    EXPECT_FALSE(set(p, 50, DelayTestSource::passive)) << "just after the test";
    EXPECT_EQ(stored(p), 400);
    clock->advance(200);
    EXPECT_TRUE(set(p, 50, DelayTestSource::passive));
    EXPECT_EQ(stored(p), 50);
    // The passive result that got through also removed the expired key, so no separate cleanup is
    // needed for it.
    EXPECT_EQ(tracker.trackedKeys(), 0) << "an expired key is forgotten";

    // With no begin at all, a passive result passes at once.
    EXPECT_TRUE(set(QStringLiteral("other"), 60, DelayTestSource::passive));
}

TEST_F(DelayRecordsTest, OverlappingTestsKeepTheLongSuppressionUntilTheLastEnds)
{
    const QString p = QStringLiteral("p");
    tracker.beginManualTest(kUrl, p);
    tracker.beginManualTest(kUrl, p);
    EXPECT_EQ(tracker.inFlight(kUrl, p), 2);
    // One of two tests ends, so the count goes from 2 to 1. Had this end started the 3 s wait, the
    // check at 29 s would find the suppression gone.
    tracker.endManualTest(kUrl, p);
    clock->advance(29000);
    EXPECT_TRUE(tracker.isPassiveSuppressed(kUrl, p)) << "one test still runs";
    tracker.endManualTest(kUrl, p);
    EXPECT_EQ(tracker.inFlight(kUrl, p), 0);
    clock->advance(3001);
    EXPECT_FALSE(tracker.isPassiveSuppressed(kUrl, p));

    // Empty keys are never tracked.
    tracker.beginManualTest(QString(), p);
    tracker.beginManualTest(kUrl, QString());
    // Also shows that the check just above dropped the expired key for p, as the count would
    // otherwise be 1.
    EXPECT_EQ(tracker.trackedKeys(), 0);
}

TEST_F(DelayRecordsTest, ManyExpiredKeysArePrunedButRunningTestsStay)
{
    // Starts first and never ends, so its 30 s run out like the others' and its count in flight is
    // the one thing that can save it.
    tracker.beginManualTest(kUrl, QStringLiteral("running"));
    for (int i = 0; i < 256; ++i) {
        tracker.beginManualTest(kUrl, QString::number(i));
        tracker.endManualTest(kUrl, QString::number(i));
    }
    clock->advance(31000);
    // Passing time alone removes nothing: the 256 ended keys and the running one are still there
    // until the next begin prunes them.
    EXPECT_EQ(tracker.trackedKeys(), 257);
    tracker.beginManualTest(kUrl, QStringLiteral("new"));
    // The running key and the new one are left.
    EXPECT_EQ(tracker.trackedKeys(), 2);
    EXPECT_EQ(tracker.inFlight(kUrl, QStringLiteral("running")), 1);
}

TEST_F(DelayRecordsTest, LiveKeysSurviveThePruneAndAnUnendedTestLapsesAfterThirtySeconds)
{
    // 300 tests within their 30 s: the prune on each start finds nothing to drop.
    for (int i = 0; i < 300; ++i)
        tracker.beginManualTest(kUrl, QString::number(i));
    // Having many keys is no reason to drop one; a key must have expired as well, or a test that
    // is still running would lose its protection.
    EXPECT_EQ(tracker.trackedKeys(), 300);
    for (int i = 0; i < 300; ++i)
        tracker.endManualTest(kUrl, QString::number(i));
    tracker.beginManualTest(kUrl, QStringLiteral("one more"));
    EXPECT_EQ(tracker.trackedKeys(), 301) << "ended within their grace period, still live";

    // A test that never reports its end stops holding passive results back.
    const QString lost = QStringLiteral("lost");
    tracker.beginManualTest(kUrl, lost);
    // The limit is inclusive: at exactly 30000 ms the result is still held back, and at 30001 ms
    // it passes although the test was never ended.
    clock->advance(30000);
    EXPECT_TRUE(tracker.isPassiveSuppressed(kUrl, lost));
    clock->advance(1);
    EXPECT_FALSE(tracker.isPassiveSuppressed(kUrl, lost));
    // An empty URL or name has no key, so it is never suppressed.
    EXPECT_FALSE(tracker.isPassiveSuppressed(QString(), lost));
    EXPECT_FALSE(tracker.isPassiveSuppressed(kUrl, QString()));
}

TEST_F(DelayRecordsTest, ReplacesOnlyAProviderTheListHolds)
{
    const auto provider = [](const char *name, qint64 count) {
        ExternalProvider p;
        p.name = QString::fromUtf8(name);
        p.type = QStringLiteral("Proxy");
        p.count = count;
        return p;
    };
    container.set(providersProvider, QList<ExternalProvider>{provider("a", 1), provider("b", 2)});
    // The entry is matched by name and replaced at its own position, so a stays first and keeps
    // its count of 1.
    replaceExternalProvider(container, provider("b", 9));
    EXPECT_EQ(container.read(providersProvider), (QList<ExternalProvider>{provider("a", 1), provider("b", 9)}));

    // This copy shares its data with the stored list. The check below therefore fails if the list
    // is rewritten, even with equal contents.
    const QList<ExternalProvider> before = container.read(providersProvider);
    replaceExternalProvider(container, provider("c", 3));
    replaceExternalProvider(container, std::nullopt);
    EXPECT_TRUE(container.read(providersProvider).isSharedWith(before)) << "left as it was";
}

} // namespace
