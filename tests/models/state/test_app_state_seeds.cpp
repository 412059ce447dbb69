/*
 * Follows a start-up record into a container: buildAppStateOverrides turns its fields into seeds,
 * and a ProviderContainer built from those seeds starts with the record's values in place of the
 * providers' own defaults. The tests check the order of the seeds, the values and limits that
 * arrive, and that a provider rebuilt later returns to its seed. The bounded lists are shared with
 * the record and drop their oldest entry when full. The last test looks at the record alone, its
 * text, equality and hash.
 */
#include "models/state/app_state.h"
#include "models/state/app_state_providers.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

// Version 14 and the light brightness differ from the providers' own defaults of 0 and dark, so a
// seed that failed to arrive would show.
AppState startUpState()
{
    AppState s;
    s.version = 14;
    s.brightness = Brightness::light;
    return s;
}

TEST(AppStateSeeds, OneSeedPerFieldButLoadingInFieldOrder)
{
    const auto seeds = buildAppStateOverrides(startUpState());
    QStringList names;
    for (const auto &seed : seeds)
        names << seed.provider()->toString();
    // Names, number and order are compared at once, so adding, dropping or moving a seed means
    // changing this list.
    EXPECT_EQ(names, (QStringList{
                         "initProvider",          "backBlockProvider",
                         "currentPageLabelProvider", "packagesProvider",
                         "sortNumProvider",       "viewSizeProvider",
                         "sideWidthProvider",     "delayDataSourceProvider",
                         "groupsProvider",        "checkIpNumProvider",
                         "systemBrightnessProvider", "runTimeProvider",
                         "providersProvider",     "localIpProvider",
                         "requestsProvider",      "versionProvider",
                         "logsProvider",          "trafficsProvider",
                         "totalTrafficProvider",  "realTunEnableProvider",
                         "systemUiOverlayStyleStateProvider", "coreStatusProvider",
                     }));
}

TEST(AppStateSeeds, SeededContainerHoldsTheStartUpValues)
{
    // Kept in a variable because its lists are compared with the container's further down.
    const AppState state = startUpState();
    ProviderContainer c(buildAppStateOverrides(state));

    EXPECT_EQ(c.read(currentPageLabelProvider), PageLabel::dashboard);
    // The record starts as connecting, whereas the provider by itself starts as disconnected.
    EXPECT_EQ(c.read(coreStatusProvider), CoreStatus::connecting);
    EXPECT_EQ(c.read(versionProvider), 14);
    EXPECT_EQ(c.read(systemBrightnessProvider), Brightness::light);
    EXPECT_EQ(c.read(requestsProvider).maximum(), 1000);
    EXPECT_EQ(c.read(logsProvider).maximum(), 1000);
    EXPECT_EQ(c.read(trafficsProvider).maximum(), 30);
    EXPECT_TRUE(c.read(logsProvider).isEmpty());

    // The very lists of the record, not copies of them.
    EXPECT_TRUE(c.read(logsProvider).sharesListWith(state.logs));
    EXPECT_TRUE(c.read(requestsProvider).sharesListWith(state.requests));
    EXPECT_TRUE(c.read(trafficsProvider).sharesListWith(state.traffics));
}

TEST(AppStateSeeds, StartUpListsDropTheirOldestEntries)
{
    ProviderContainer c(buildAppStateOverrides(startUpState()));
    // One entry more than the limit of 1000, so "1" is pushed out and "2" to "1001" remain.
    for (int i = 1; i <= 1001; ++i)
        appendAnnounced(c, logsProvider, Log{LogLevel::info, QString::number(i), QString()});
    const auto logs = c.read(logsProvider);
    ASSERT_EQ(logs.size(), 1000);
    EXPECT_EQ(logs.first().payload, QStringLiteral("2"));
    EXPECT_EQ(logs.last().payload, QStringLiteral("1001"));

    // The same with a limit of 30: of 31 amounts the first is dropped, and the list begins with 2.
    for (int i = 1; i <= 31; ++i)
        appendAnnounced(c, trafficsProvider, Traffic{i, 0});
    const auto traffics = c.read(trafficsProvider);
    ASSERT_EQ(traffics.size(), 30);
    EXPECT_EQ(traffics.first().up, Number(2));
}

// A seeded provider that does not last yields its start-up value again, not
// its own default, when it is rebuilt.
TEST(AppStateSeeds, RebuiltSeededProviderYieldsItsSeedAgain)
{
    AppState state = startUpState();
    // The seed is true, while the provider's own default and the value written below are both
    // false. Reading true at the end can therefore come from the seed alone.
    state.realTunEnable = true;
    ProviderContainer c(buildAppStateOverrides(state));
    {
        // Ends with the block, which leaves the provider unwatched and lets its written value go.
        Subscription watcher = c.listen(realTunEnableProvider, [](bool, bool) {});
        c.set(realTunEnableProvider, false);
    }
    EXPECT_TRUE(c.read(realTunEnableProvider));
}

TEST(AppStateRecord, TextFormEqualityAndHash)
{
    AppState a = startUpState();
    const QString text = toText(a);
    // Only the beginning and the end of the text are checked, so the fields between them are not
    // pinned here.
    EXPECT_TRUE(text.startsWith(QStringLiteral("AppState(isInit: false, backBlock: false, pageLabel: "
                                               "PageLabel.dashboard, packages: [], sortNum: 0, viewSize: "
                                               "ViewSize(width: 0.0, height: 0.0), ")))
        << qPrintable(text);
    EXPECT_TRUE(text.endsWith(QStringLiteral(", coreStatus: CoreStatus.connecting)"))) << qPrintable(text);

    // Bounded lists take part by their entries: two separately built states
    // with the same entries are equal and hash equal; one more entry is not.
    AppState b = startUpState();
    // The two records come from separate calls and get their entries one by one, so their lists
    // are different objects with equal content.
    a.logs.append(Log{LogLevel::info, QStringLiteral("x"), QString()});
    b.logs.append(Log{LogLevel::info, QStringLiteral("x"), QString()});
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashValue(a), hashValue(b));
    b.logs.append(Log{LogLevel::info, QStringLiteral("y"), QString()});
    EXPECT_NE(a, b);
}

} // namespace
} // namespace bw
