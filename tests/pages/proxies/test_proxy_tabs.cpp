// The group tabs' arithmetic and bookkeeping, and how a delay looks.

#include "pages/proxies/delay_look.h"
#include "pages/proxies/proxy_tabs.h"
#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "support/memory_profile_store.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTask;

// Checks the logic behind the proxies page's group tabs without drawing anything: the look of a
// delay, the height of a card, the scroll offset of the chosen proxy, the keys of kept scroll
// positions, the write of the current group and the steps of the tab controller. Tests that need
// state fill a fresh ProviderContainer by hand and read the result back from it. The profile test
// also uses a store in memory that records its calls. The line heights are fixed here so that
// expected sizes can be worked out by hand, whatever font the machine has.
const LineHeights kLines{20, 16, 14};

TEST(DelayLookTest, ByValue)
{
    using K = DelayLook::Kind;
    struct Row
    {
        std::optional<qint64> value;
        DelayLook look;
    };
    // The rows cover a missing value, zero, a negative value and both sides of the colour change:
    // 599 is still green, 600 already takes the next colour.
    const Row rows[] = {
        {std::nullopt, {K::button, {}, {}}},
        {0, {K::ring, {}, {}}},
        {-1, {K::text, QStringLiteral("Timeout"), QStringLiteral("#F44336")}},
        {599, {K::text, QStringLiteral("599 ms"), QStringLiteral("#4CAF50")}},
        {600, {K::text, QStringLiteral("600 ms"), QStringLiteral("#C57F0A")}},
    };
    // The missing value prints as -99, a number that no row holds, so a failure message names its
    // row.
    for (const Row &row : rows)
        EXPECT_EQ(delayLook(row.value), row.look) << row.value.value_or(-99);
}

TEST(ProxyTabsTest, CardHeightsAndLocate)
{
    // With line heights 20, 16 and 14 the three heights come to 82, 84 and 64.
    EXPECT_EQ(proxyCardHeight(ProxyCardType::expand, kLines), 2 * 20 + 14 + 28);
    EXPECT_EQ(proxyCardHeight(ProxyCardType::shrink, kLines), 2 * 20 + 16 + 28);
    EXPECT_EQ(proxyCardHeight(ProxyCardType::min, kLines), 20 + 16 + 28);

    ProviderContainer container;
    Group g;
    g.name = QStringLiteral("G");
    // Nine proxies, p0 to p8, so the last one has index 8.
    for (int i = 0; i < 9; ++i)
        g.all.append(Proxy{QStringLiteral("p%1").arg(i), QStringLiteral("Shadowsocks"), std::nullopt});
    g.now = QStringLiteral("p0");
    container.set(groupsProvider, QList<Group>{g});
    // The column count is read instead of assumed, and it must be at least 1 because the row below
    // is found by dividing by it.
    const qint64 columns = container.read(getProxiesColumnsProvider);
    ASSERT_GE(columns, 1);

    // In the first row the target is 8; a grid that does not scroll stays.
    const double first = selectedProxyOffset(container, g.name, g.all, kLines);
    // The second argument is the end of the scroll range: with 500 the target 8 fits, with 0 there
    // is nowhere to go and no target comes back.
    EXPECT_EQ(locateScrollTarget(first, 500), 8);
    EXPECT_EQ(locateScrollTarget(first, 0), std::nullopt);

    // The container got a list built from a copy of the group, so the changed selection has to be
    // set again.
    g.now = QStringLiteral("p8");
    container.set(groupsProvider, QList<Group>{g});
    const qint64 row = 8 / columns;
    const double h = proxyCardHeight(ProxyCardType::expand, kLines);
    // With two columns, for example, p8 is in row 4 and the offset is 4 * 82 + 3 * 8 = 352.
    EXPECT_EQ(selectedProxyOffset(container, g.name, g.all, kLines), row * h + (row - 1) * 8);
    // A target past the end is cut to the end of the range.
    EXPECT_EQ(locateScrollTarget(1000, 300), 300);
}

TEST(ProxyTabsTest, ScrollKeysArePerProfileAndGroup)
{
    EXPECT_EQ(tabScrollKey(3, QStringLiteral("G")), QStringLiteral("3_proxiesTabList_G"));
    // Without a profile the key begins with the word null and so differs from that of a numbered
    // profile.
    EXPECT_EQ(tabScrollKey(std::nullopt, QStringLiteral("G")), QStringLiteral("null_proxiesTabList_G"));
    // Two profiles may both have a group G; neither position may overwrite the other.
    tabScrollKeys().insert(tabScrollKey(3, QStringLiteral("G")), 120);
    tabScrollKeys().insert(tabScrollKey(4, QStringLiteral("G")), 40);
    EXPECT_EQ(tabScrollKeys().value(tabScrollKey(3, QStringLiteral("G"))), 120);
    EXPECT_EQ(tabScrollKeys().value(tabScrollKey(4, QStringLiteral("G"))), 40);
}

TEST(ProxyTabsTest, CurrentGroupIsWrittenOnlyWhenItChanges)
{
    ProviderContainer container;
    test::MemoryProfileStore store;
    Profile profile;
    profile.id = 1;
    profile.label = QStringLiteral("p");
    profile.url = QStringLiteral("http://127.0.0.1/sub");
    profile.currentGroupName = QStringLiteral("A");
    ASSERT_TRUE(runTask(storeProfile(store, profile)).hasValue());
    container.set(profilesProvider, QList<Profile>{profile});
    container.set(currentProfileIdProvider, std::optional<qint64>(1));
    // Forgets the calls made by the setup, so the counts below belong to updateCurrentGroupName
    // alone.
    store.calls.clear();

    // Naming the group that is already current still reports success, but makes no store call.
    EXPECT_TRUE(runTask(updateCurrentGroupName(container, store, QStringLiteral("A"))));
    EXPECT_TRUE(store.calls.isEmpty());
    EXPECT_TRUE(runTask(updateCurrentGroupName(container, store, QStringLiteral("B"))));
    EXPECT_EQ(store.calls.size(), 1);
    // The new name must reach both the store and the container, or the two would disagree.
    EXPECT_EQ(store.profiles.value(1).currentGroupName, QStringLiteral("B"));
    EXPECT_EQ(container.read(currentProfileProvider)->currentGroupName, QStringLiteral("B"));
}

TEST(ProxyTabsTest, TabControllerFollowsNamesAndCurrentGroup)
{
    const QStringList all{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    const QStringList searched{QStringLiteral("B"), QStringLiteral("C")};
    TabControllerSync sync;

    // No names means no controller, so the next sync has to build one.
    auto step = sync.sync({}, std::nullopt);
    EXPECT_FALSE(sync.hasController());

    step = sync.sync(all, QStringLiteral("B"));
    EXPECT_TRUE(step.rebuilt);
    EXPECT_EQ(step.makeCurrentAt, 1);

    // The write of that group comes back: the index is already there.
    step = sync.sync(all, QStringLiteral("B"));
    EXPECT_FALSE(step.rebuilt);
    EXPECT_EQ(step.animateTo, std::nullopt);

    // A swipe: the strip's own list names the group to make current.
    sync.setIndex(2);
    EXPECT_EQ(sync.groupAt(2), QStringLiteral("C"));
    // The swipe left the index at 2, where C stands, so nothing needs to move.
    step = sync.sync(all, QStringLiteral("C"));
    EXPECT_EQ(step.animateTo, std::nullopt);

    // A new current group from elsewhere moves the tab.
    step = sync.sync(all, QStringLiteral("A"));
    EXPECT_EQ(step.animateTo, 0);
    EXPECT_EQ(step.makeCurrentAt, std::nullopt);

    // A search hiding the current group: a new controller at 0, whose group
    // becomes current.
    step = sync.sync(searched, QStringLiteral("A"));
    EXPECT_TRUE(step.rebuilt);
    EXPECT_EQ(step.makeCurrentAt, 0);
    // Positions count in the list of the latest sync: 0 was A in the full list and is B in the
    // searched one.
    EXPECT_EQ(sync.groupAt(*step.makeCurrentAt), QStringLiteral("B"));
    EXPECT_EQ(sync.groupAt(5), std::nullopt);
}

} // namespace
