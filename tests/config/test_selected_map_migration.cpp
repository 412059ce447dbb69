// Proxy selections after a fetched subscription was transformed and committed,
// and the fetch result a joining caller receives.

#include "config/joined_fetch_result.h"
#include "config/selected_map_migration.h"
#include "config/selection_remap.h"
#include "storage/storage_test_support.h"

#include <gtest/gtest.h>

using namespace bw;

namespace {

// The expected log text further down spells out 7 and 8, that is, this id and the next one; a
// change here must be made there too.
constexpr qint64 kId = 7;

// Compared as text, so a failure shows the names and the order shows too.
std::string text(const ProxySelections &m)
{
    return toText(m).toStdString();
}

// One row of the remap table: the selections as stored before the fetch and as they must read
// afterwards.
struct RemapCase
{
    const char *name;
    // Filled by position in the rows: proxy renames from old to new, the members of each group,
    // group renames from old to new, and the names of the entry wrapper groups.
    TransformResult transform;
    ProxySelections input;
    ProxySelections expected;
};

TEST(SelectionRemap, FollowsTheTransformation)
{
    // The group's name is the flag, a space and the bare region name. The renames in the rows give
    // only the bare name, so the remap has to find the flagged group among the members.
    const QString hk = QStringLiteral("🇭🇰 香港");
    const QString jp = QStringLiteral("🇯🇵 日本");
    // Third row traced: Proxy selects "Old", the group rename turns it into "g2", and the proxy
    // rename turns that into the bare region name. Proxy lists only the flagged form, so it
    // selects that, and the flagged group gains an entry for "g2". In the last row there are no
    // group members at all, which marks a degraded result, so even the listed rename and wrapper
    // are left unapplied.
    const RemapCase cases[] = {
        {"bare region name becomes the flagged group and gains an entry",
         {{{"HK-01", "香港"}}, {{"Proxy", {hk, "DIRECT"}}}, {}, {}},
         {{"Proxy", "HK-01"}},
         {{"Proxy", hk}, {hk, "HK-01"}}},
        {"an existing entry under the flagged name is kept",
         {{{"HK-01", "香港"}}, {{"Proxy", {hk}}}, {}, {}},
         {{"Proxy", "HK-01"}, {hk, "HK-02"}},
         {{"Proxy", hk}, {hk, "HK-02"}}},
        {"a renamed group selection whose new name is a proxy rename",
         {{{"g2", "日本"}}, {{"Proxy", {jp}}}, {{"Old", "g2"}}, {}},
         {{"Proxy", "Old"}},
         {{"Proxy", jp}, {jp, "g2"}}},
        {"a renamed group selection follows the group's new name",
         {{}, {{"Proxy", {"⚡ Auto", "DIRECT"}}}, {{"Auto", "⚡ Auto"}}, {}},
         {{"Proxy", "Auto"}},
         {{"Proxy", "⚡ Auto"}}},
        {"entry wrapper groups lose their entries, also under their old names",
         {{}, {{"Proxy", {"a"}}}, {{"Old", "W2"}}, {"W1", "W2"}},
         {{"W1", "x"}, {"Proxy", "a"}, {"Old", "y"}},
         {{"Proxy", "a"}}},
        {"a vanished proxy falls back to the group's first member",
         {{{"gone", "not-listed"}}, {{"Proxy", {"b", "c"}}}, {}, {}},
         {{"Proxy", "gone"}},
         {{"Proxy", "b"}}},
        {"a group without members loses its entry",
         {{}, {{"Proxy", {}}, {"Other", {"x"}}}, {}, {}},
         {{"Proxy", "gone"}, {"Other", "x"}},
         {{"Other", "x"}}},
        {"unknown groups and valid selections stay",
         {{{"a", "b"}}, {{"Proxy", {"a", "b"}}}, {}, {}},
         {{"Proxy", "a"}, {"Elsewhere", "q"}},
         {{"Proxy", "a"}, {"Elsewhere", "q"}}},
        {"a degraded result changes nothing",
         {{{"HK-01", "香港"}}, {}, {{"Proxy", "P"}}, {"Proxy"}},
         {{"Proxy", "HK-01"}},
         {{"Proxy", "HK-01"}}},
    };
    for (const RemapCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ProxySelections out = remapSelectionsAfterTransform(c.transform, c.input);
        EXPECT_EQ(text(out), text(c.expected));
    }
}

TEST(SelectionRemap, LegacyCustomExitNamesAndChainSelections)
{
    // Both results are computed from the same input; the stripped column does not build on the
    // renamed one.
    struct Case
    {
        const char *name;
        ProxySelections input;
        ProxySelections renamed;
        ProxySelections stripped;
    };
    // In the first row the renamed key moves behind Proxy, which the comparison as text makes
    // visible. In the second, renaming changes the value under the chain key, while stripping
    // removes that whole entry and leaves the legacy name that Proxy selects.
    const Case cases[] = {
        {"legacy group key takes the new name and keeps its value",
         {{"🏠 家宽出口", "home-1"}, {"Proxy", "a"}},
         {{"Proxy", "a"}, {"🏠 自定义出口", "home-1"}},
         // The legacy names are not chain groups: the migration strips only
         // after renaming.
         {{"🏠 家宽出口", "home-1"}, {"Proxy", "a"}}},
        {"legacy names as values are renamed in place",
         {{"🚪 链式入口", "🏠 用户家宽"}, {"Proxy", "🏠 家宽出口"}},
         {{"🚪 链式入口", "🏠 自定义出口节点"}, {"Proxy", "🏠 自定义出口"}},
         {{"Proxy", "🏠 家宽出口"}}},
        {"nothing legacy, nothing chained",
         {{"Proxy", "a"}, {"Auto", "b"}},
         {{"Proxy", "a"}, {"Auto", "b"}},
         {{"Proxy", "a"}, {"Auto", "b"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(renameLegacyCustomExitGroups(c.input)), text(c.renamed));
        EXPECT_EQ(text(stripChainSelections(c.input)), text(c.stripped));
    }
}

// An in-memory host whose answers are plain fields, so a test can trip one guard of the migration
// at a time.
class FakeHost final : public FetchCommitHost
{
public:
    bool isStaleGeneration(qint64 g) const override { return g != generation; }
    std::optional<qint64> managedProfileId() const override { return managed; }
    std::optional<Profile> readCurrentProfile() const override { return current; }
    // Hands the profile back unchanged, so any difference in a stored profile comes from the
    // migration itself.
    Profile applySubscriptionInfoHeader(const Profile &profile, const Json &) const override { return profile; }
    // Records every write and makes it current; an empty list therefore proves that nothing was
    // written.
    void upsertProfileAndSelect(const Profile &profile) override
    {
        stored.append(profile);
        current = profile;
    }

    // Matches the 3 the tests pass in; any other value makes the run stale.
    qint64 generation = 3;
    std::optional<qint64> managed = kId;
    std::optional<Profile> current;
    QList<Profile> stored;
};

class SelectedMapMigration : public ::testing::Test
{
protected:
    // The selections hold a legacy group key and a proxy that the transform renames, so one
    // migration has to do both steps.
    void SetUp() override
    {
        Profile p;
        p.id = kId;
        p.label = QStringLiteral("Brindlewave");
        p.selectedMap = {{"🏠 家宽出口", "home-1"}, {"Proxy", "HK-01"}};
        host.current = p;
    }

    // Has a group with members, so it does not count as degraded.
    static TransformResult regionRename()
    {
        return {{{"HK-01", "香港"}}, {{"Proxy", {QStringLiteral("🇭🇰 香港")}}}, {}, {}};
    }

    test::TempAppRoot root;
    test::LogCapture logs;
    FakeHost host;
};

TEST_F(SelectedMapMigration, StoresTheRemappedSelectionsOfTheManagedProfile)
{
    // Copied first, because the migration's write replaces the host's current profile.
    const Profile before = *host.current;
    migrateSelectedMapAfterFetch(host, regionRename(), 3, kId);

    ASSERT_EQ(host.stored.size(), 1);
    Profile expected = before;
    // The legacy rename puts its key behind Proxy, then the remap appends the entry for the region
    // group. That gives this order of three.
    expected.selectedMap = {{"Proxy", QStringLiteral("🇭🇰 香港")},
                            {"🏠 自定义出口", "home-1"},
                            {QStringLiteral("🇭🇰 香港"), "HK-01"}};
    // Comparing whole profiles shows that id, label and the other fields were left alone; the text
    // comparison below also shows the order.
    EXPECT_EQ(host.stored.first(), expected);
    EXPECT_EQ(text(host.stored.first().selectedMap), text(expected.selectedMap));
}

TEST_F(SelectedMapMigration, DegradedResultDropsChainSelectionsWithAWarning)
{
    host.current->selectedMap = {{"🚪 链式入口", "entry-1"}, {"Proxy", "HK-01"}};
    // An empty transform has no group members and so is degraded: no remap takes place and Proxy
    // keeps "HK-01", but the chain entry goes. By the text of the warning, keeping it would let
    // traffic fall back silently to a shared node.
    migrateSelectedMapAfterFetch(host, TransformResult{}, 3, kId);

    ASSERT_EQ(host.stored.size(), 1);
    EXPECT_EQ(text(host.stored.first().selectedMap), text(ProxySelections{{"Proxy", "HK-01"}}));
    EXPECT_EQ(logs.count(QStringLiteral("[subscription] transform degraded 且提交里没有链组 → 清除 selectedMap "
                                        "里的链式选择(避免静默回落共享节点)")),
              1);
}

// Each row differs from a migration that would write in one respect, so the guard or comparison it
// names is what stops the write.
TEST_F(SelectedMapMigration, WritesNothingWhenItMustNotOrNeedNot)
{
    struct Case
    {
        const char *name;
        std::function<void(FakeHost &)> arrange;
        TransformResult transform;
        qint64 expectedId;
        bool reassignedWarning;
    };
    // The third and fifth rows look alike but differ in the outcome. With managed 8 and current 7
    // the skip is silent; with managed and current both 7 but 8 expected by the caller, it is
    // logged. The sixth already selects the flagged group, so the result equals the input and is
    // not stored.
    const Case cases[] = {
        {"stale generation", [](FakeHost &h) { h.generation = 4; }, regionRename(), kId, false},
        {"no current profile", [](FakeHost &h) { h.current.reset(); }, regionRename(), kId, false},
        {"current profile is not the managed one", [](FakeHost &h) { h.managed = kId + 1; }, regionRename(), kId,
         false},
        {"no managed profile", [](FakeHost &h) { h.managed.reset(); }, regionRename(), kId, false},
        {"profile reassigned", [](FakeHost &) {}, regionRename(), kId + 1, true},
        {"selections already fit", [](FakeHost &h) { h.current->selectedMap = {{"Proxy", "🇭🇰 香港"}}; },
         regionRename(), kId, false},
        {"degraded and nothing to strip", [](FakeHost &h) { h.current->selectedMap = {{"Proxy", "HK-01"}}; },
         TransformResult{}, kId, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new host for each row, since arranging changes it and a write would stay in its list.
        FakeHost h = {};
        h.current = host.current;
        c.arrange(h);
        // Cleared so that the counts below belong to this row alone.
        logs.lines.clear();
        migrateSelectedMapAfterFetch(h, c.transform, 3, c.expectedId);
        EXPECT_TRUE(h.stored.isEmpty());
        const int reassigned = logs.count(QStringLiteral("[subscription] selectedMap migration skipped — profile "
                                                         "reassigned (expected=8, current=7)"));
        EXPECT_EQ(reassigned, c.reassignedWarning ? 1 : 0);
        // No other line may appear, so every skip except the reassigned one has to be silent.
        EXPECT_EQ(logs.lines.size(), reassigned);
    }
}

// A joiner of a successful fetch gets the full result plus the joined mark. From a failed one it
// gets message, detail and code, while the revision and the observation are dropped.
TEST(JoinedFetchResult, SuccessIsMarkedJoinedAndFailureKeepsOnlyItsText)
{
    SubscriptionFetchResult success;
    success.appliedEntryIps = QList<QString>{QStringLiteral("127.0.0.1")};
    success.responseRevision = 41;
    success.observation = ApplyObservation::applied;

    SubscriptionFetchResult joined = success;
    joined.joinedInFlight = true;
    EXPECT_EQ(copyFetchResultForJoiner(success), joined);

    SubscriptionFetchResult failure;
    failure.message = QStringLiteral("网络错误");
    failure.detail = QStringLiteral("网络错误");
    failure.code = 2001;
    failure.responseRevision = 9;
    failure.observation = ApplyObservation::indeterminate;

    // Revision and observation stay at their defaults here, although the failure carries 9 and
    // indeterminate.
    SubscriptionFetchResult expected;
    expected.message = QStringLiteral("网络错误");
    expected.detail = QStringLiteral("网络错误");
    expected.code = 2001;
    EXPECT_EQ(copyFetchResultForJoiner(failure), expected);
    // Stated apart from the comparison, which would hold with whichever default the flag has.
    EXPECT_FALSE(copyFetchResultForJoiner(failure).joinedInFlight);
}

} // namespace
