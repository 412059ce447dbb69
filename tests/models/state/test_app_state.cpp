/*
 * Reads, writes and watches the app-state providers through containers that get no start-up seeds.
 * Each test builds a container of its own, so a value written in one does not reach the next,
 * while the provider objects serve as shared keys. The tests cover first values, printed names,
 * what remains once the last watcher has gone, and which writes count as a change. Two helpers do
 * the watching: one ends its subscription before reading again, the other counts announcements for
 * as long as its subscription lives.
 */
#include "models/state/app_state_providers.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

// A container built without the start-up seeds shows each provider's own
// default.
TEST(AppStateProviders, OwnDefaultsWithoutSeeds)
{
    ProviderContainer c;
    EXPECT_EQ(c.read(coreStatusProvider), CoreStatus::disconnected);
    EXPECT_EQ(c.read(systemBrightnessProvider), Brightness::dark);
    EXPECT_EQ(c.read(currentPageLabelProvider), PageLabel::dashboard);
    // These limits hold for an unseeded container. The start-up seeds bring lists with limits of
    // their own, 1000 for requests and 30 for traffics, so the limit depends on how the container
    // was built.
    EXPECT_EQ(c.read(requestsProvider).maximum(), 2000);
    EXPECT_EQ(c.read(logsProvider).maximum(), 1000);
    EXPECT_EQ(c.read(trafficsProvider).maximum(), 600);
    EXPECT_TRUE(c.read(requestsProvider).isEmpty());
    EXPECT_FALSE(c.read(runTimeProvider).has_value());
    EXPECT_FALSE(c.read(localIpProvider).has_value());
    EXPECT_EQ(c.read(totalTrafficProvider), Traffic());
    EXPECT_EQ(c.read(versionProvider), 0);
    EXPECT_EQ(c.read(viewSizeProvider), ViewSize());
    EXPECT_EQ(c.read(systemUiOverlayStyleStateProvider), SystemUiOverlayStyle());

    const NetworkDetectionState detection = c.read(networkDetectionProvider);
    EXPECT_TRUE(detection.isLoading);
    EXPECT_FALSE(detection.ipInfo.has_value());

    // The argument picks one member of a provider family, and it also appears in that member's
    // printed name.
    EXPECT_EQ(c.read(queryProvider(QueryTag::proxies)), QString());
    EXPECT_FALSE(c.read(loadingProvider(LoadingTag::profiles)));
    EXPECT_TRUE(c.read(selectedItemsProvider(QStringLiteral("connections"))).isEmpty());
    EXPECT_FALSE(c.read(selectedItemProvider(QStringLiteral("connections"))).has_value());
    EXPECT_FALSE(c.read(isUpdatingProvider(QStringLiteral("geoip.dat"))));
    EXPECT_FALSE(c.read(applyPreparingProvider));
    EXPECT_FALSE(c.read(uiRefreshLoadingProvider));
    EXPECT_EQ(c.read(startControlRunStateProvider), AndroidServiceRunState::stop);
}

TEST(AppStateProviders, NameTexts)
{
    EXPECT_EQ(coreStatusProvider.toString(), QStringLiteral("coreStatusProvider"));
    EXPECT_EQ(systemUiOverlayStyleStateProvider.toString(), QStringLiteral("systemUiOverlayStyleStateProvider"));
    EXPECT_EQ(queryProvider(QueryTag::proxies).toString(), QStringLiteral("queryProvider(QueryTag.proxies)"));
    EXPECT_EQ(loadingProvider(LoadingTag::profiles).toString(), QStringLiteral("loadingProvider(LoadingTag.profiles)"));
    EXPECT_EQ(isUpdatingProvider(QStringLiteral("geoip.dat")).toString(),
              QStringLiteral("isUpdatingProvider(geoip.dat)"));
    // A provider without a name prints its type and a "#" with more text behind it, so the test
    // checks just the beginning.
    EXPECT_TRUE(applyPreparingProvider.name().isEmpty());
    EXPECT_TRUE(applyPreparingProvider.toString().startsWith(QStringLiteral("StateProvider#")));
}

// Writes a value while one watcher listens, lets the watcher go, and reads
// what the provider holds afterwards.
template <class T>
T valueAfterLastWatcherLeft(const StateProvider<T> &p, T written)
{
    ProviderContainer c;
    {
        // The subscription ends with this block. The write has to happen inside it, while the
        // provider is still watched, so that the later read shows what the watcher's leaving did
        // to the value.
        Subscription watcher = c.listen(p, [](const T &, const T &) {});
        c.set(p, written);
    }
    return c.read(p);
}

TEST(AppStateProviders, ValuesThatDoNotLastFallBackToTheirDefault)
{
    EXPECT_EQ(valueAfterLastWatcherLeft(queryProvider(QueryTag::proxies), QStringLiteral("hk")), QString());
    EXPECT_FALSE(valueAfterLastWatcherLeft(realTunEnableProvider, true));
    EXPECT_FALSE(valueAfterLastWatcherLeft(isUpdatingProvider(QStringLiteral("geoip.dat")), true));
    // T is deduced from the provider and from the value, and the two must agree, hence the
    // explicit optional here and the qint64 below.
    EXPECT_FALSE(valueAfterLastWatcherLeft(selectedItemProvider(QStringLiteral("k")), std::optional<QString>("a"))
                     .has_value());

    // Lasting ones keep what was written.
    EXPECT_EQ(valueAfterLastWatcherLeft(coreStatusProvider, CoreStatus::connected), CoreStatus::connected);
    // Taking an argument does not decide whether a value lasts: loadingProvider keeps its value,
    // isUpdatingProvider does not.
    EXPECT_TRUE(valueAfterLastWatcherLeft(loadingProvider(LoadingTag::proxies), true));
    EXPECT_TRUE(valueAfterLastWatcherLeft(applyPreparingProvider, true));
    EXPECT_EQ(valueAfterLastWatcherLeft(checkIpNumProvider, qint64(3)), 3);
}

// Counts the announced changes of a provider while the returned subscription lives.
template <class T>
Subscription countChanges(ProviderContainer &c, const Provider<T> &p, int &count)
{
    // The counter is captured by reference and must outlive the subscription. Listening does not
    // count the value already there.
    return c.listen(p, [&count](const T &, const T &) { ++count; });
}

TEST(AppStateProviders, ProfilesCompareByContentOtherListsByIdentity)
{
    ProviderContainer c;
    // Declared before the subscriptions, so the counters are destroyed after them.
    int profileChanges = 0;
    int packageChanges = 0;
    Subscription profiles = countChanges(c, profilesProvider, profileChanges);
    Subscription packages = countChanges(c, packagesProvider, packageChanges);

    const QList<Profile> one{Profile{.id = 1, .label = QStringLiteral("Home")}};
    c.set(profilesProvider, one);
    // A separate list with equal profiles announces nothing, so the count stays at 1 until the
    // label changes to "Work".
    c.set(profilesProvider, QList<Profile>{Profile{.id = 1, .label = QStringLiteral("Home")}});
    EXPECT_EQ(profileChanges, 1);
    c.set(profilesProvider, QList<Profile>{Profile{.id = 1, .label = QStringLiteral("Work")}});
    EXPECT_EQ(profileChanges, 2);

    // Both lists have equal content but are different lists, and each write is announced.
    c.set(packagesProvider, QList<Package>{Package{QStringLiteral("a"), QStringLiteral("A")}});
    c.set(packagesProvider, QList<Package>{Package{QStringLiteral("a"), QStringLiteral("A")}});
    EXPECT_EQ(packageChanges, 2);
}

} // namespace
} // namespace bw
