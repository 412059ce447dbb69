// The waves a delay batch runs in, the sort counter, and how long a released
// test keeps its proxy shown as being tested.

#include "core/delay_waves.h"
#include "models/state/app_state_providers.h"
#include "models/state/settings_providers.h"
#include "platform/state/provider_container.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

TEST(DelayWaves, SlicesOfFiftyInListOrder)
{
    struct Row
    {
        int items;
        QList<qsizetype> sizes;
    };
    // The rows cover the edges: 50 must not leave an empty wave behind, 51 puts the last item in a
    // wave of its own, and no items give no waves at all.
    const Row rows[] = {{120, {50, 50, 20}}, {50, {50}}, {51, {50, 1}}, {1, {1}}, {0, {}}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.items);
        QList<int> items;
        for (int i = 0; i < r.items; ++i)
            items.append(i);
        const QList<QList<int>> waves = splitIntoWaves(items);
        QList<qsizetype> sizes;
        // Joining the waves again shows that no item was lost, repeated or moved, which the sizes
        // alone would not.
        QList<int> joined;
        for (const QList<int> &wave : waves) {
            sizes.append(wave.size());
            joined += wave;
        }
        EXPECT_EQ(sizes, r.sizes);
        EXPECT_EQ(joined, items);
    }
}

TEST(DelayWaves, TheSortCounterReturnsTheValueAndStoresTheNext)
{
    ProviderContainer container;
    container.set(sortNumProvider, qint64(7));
    // The first call returns the stored 7 and leaves 8, the second returns 8 and leaves 9, so two
    // callers in a row get different numbers.
    EXPECT_EQ(getSortNum(container), 7);
    EXPECT_EQ(getSortNum(container), 8);
    EXPECT_EQ(container.read(sortNumProvider), 9);
}

TEST(DelayWaves, ReleaseKeepsTheProxyShownAsTestedForItsTime)
{
    const QString groupUrl = QStringLiteral("http://127.0.0.1/group_204");
    const QString appUrl = QStringLiteral("http://127.0.0.1/app_204");
    struct Row
    {
        const char *what;
        const char *group;
        const char *proxy;
        int begins;
        int releases;
        // The key released and checked: the test URL it measures with.
        QString url;
        // How long it stays suppressed after the last release; 0: untouched.
        qint64 suppressedMs;
    };
    // A release without a begin still starts the wait after a test, while an empty group or proxy
    // name leaves no key. A group with no test URL, or one missing from the list, falls back to
    // the app's test URL.
    const Row rows[] = {
        {"tested twice at once, one released", "G", "p", 2, 1, groupUrl, DelayTestTracker::kRunningSuppressMs},
        {"tested twice at once, both released", "G", "p", 2, 2, groupUrl, DelayTestTracker::kAfterEndSuppressMs},
        {"never started", "G", "p", 0, 1, groupUrl, DelayTestTracker::kAfterEndSuppressMs},
        {"a group without its own URL", "H", "p", 1, 1, appUrl, DelayTestTracker::kAfterEndSuppressMs},
        {"a group the list does not hold", "gone", "p", 1, 1, appUrl, DelayTestTracker::kAfterEndSuppressMs},
        {"an empty proxy name", "G", "", 0, 1, groupUrl, 0},
        {"an empty group name", "", "p", 0, 1, groupUrl, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // The clock, container and tracker are made anew for each row, so no key or elapsed time
        // carries over.
        test::ScopedFakeClock clock;
        ProviderContainer container;
        AppSettingProps settings = container.read(appSettingProvider);
        settings.testUrl = appUrl;
        container.set(appSettingProvider, settings);
        Group g;
        g.name = QStringLiteral("G");
        g.testUrl = groupUrl;
        Group h;
        h.name = QStringLiteral("H");
        container.set(groupsProvider, QList<Group>{g, h});

        DelayTestTracker tracker;
        const QString group = QString::fromUtf8(r.group);
        const QString proxy = QString::fromUtf8(r.proxy);
        // The begins use the row's URL directly, while the release works it out from the group. If
        // it chose another URL, the key begun here would stay in flight and the count below would
        // be wrong.
        for (int i = 0; i < r.begins; ++i)
            tracker.beginManualTest(r.url, proxy);
        for (int i = 0; i < r.releases; ++i)
            releaseDelayTest(container, group, proxy, tracker);
        if (r.suppressedMs == 0) {
            EXPECT_EQ(tracker.trackedKeys(), 0);
            continue;
        }
        // Releasing more often than beginning stops at 0: the row with 0 begins and 1 release
        // expects 0, not -1.
        EXPECT_EQ(tracker.inFlight(r.url, proxy), std::max(0, r.begins - r.releases));
        // Checks 1 ms before the limit and, after 2 ms more, 1 ms past it.
        clock->advance(r.suppressedMs - 1);
        EXPECT_TRUE(tracker.isPassiveSuppressed(r.url, proxy));
        clock->advance(2);
        EXPECT_FALSE(tracker.isPassiveSuppressed(r.url, proxy));
        // This holds even for the row with one test still in flight: once its time has lapsed, the
        // check drops the key together with its count.
        EXPECT_EQ(tracker.trackedKeys(), 0) << "an expired key is forgotten";
    }
}

} // namespace
