// Refreshing one profile from its URL: what is stored, when the current
// profile is applied, the in-progress mark, and who may refresh while signed in.

#include "pages/profiles/profile_update.h"
#include "profiles_fixture.h"
#include "models/state/debouncer.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace {

using bw::test::runTask;

const QString kUrlA = QStringLiteral("http://127.0.0.1:9/a.yaml");
const QString kUrlB = QStringLiteral("http://127.0.0.1:9/b.yaml");

class ProfileUpdateTest : public ProfilesFixture
{
protected:
    void SetUp() override
    {
        ProfilesFixture::SetUp();
        // The first address serves a name, traffic numbers and a document that is accepted. The
        // second serves neither name nor numbers, and its document is rejected.
        neighbours.served[kUrlA] = {QStringLiteral("a.yaml"), SubscriptionInfo{1, 2, 3, 0}, "proxies: []", {}};
        neighbours.served[kUrlB] = {std::nullopt, std::nullopt, "bad: document", {}};
        // Profiles 1 and 3 share an address, so what differs between their refreshes comes from
        // the label and from 1 being the current profile.
        seed({urlProfile(1, kUrlA), urlProfile(2, kUrlB, QStringLiteral("B")), urlProfile(3, kUrlA, QStringLiteral("C"))});
        container.set(currentProfileIdProvider, std::optional<qint64>(1));
    }
    void TearDown() override
    {
        // An apply may still be waiting on the clock. It is cancelled before the fixture goes, so
        // it cannot run against a container that is being taken down.
        debouncer().cancelAll();
        ProfilesFixture::TearDown();
    }
    // Refreshes the copy listed at this moment, so a repeated call starts from what the previous
    // one stored. The result is true when the refresh failed, which is why the successful cases
    // expect false.
    bool update(qint64 id, bool mark = true)
    {
        // An id that is not listed leaves this profile default built, so callers pass ids they
        // have seeded.
        Profile p;
        for (const Profile &listed : container.read(profilesProvider))
            if (listed.id == id)
                p = listed;
        return static_cast<bool>(runTask(updateProfile(container, store, p, mark)));
    }
};

TEST_F(ProfileUpdateTest, StoresTheDownloadAndAppliesTheCurrentProfileOnce)
{
    // Three refreshes of the current profile within 600 ms give one apply.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(update(1));
        // The refreshes run at 0, 200 and 400 ms, and the clock stands at 600 when the empty list
        // is checked. A delay counted from the first refresh could have run out by then; here each
        // refresh starts it again.
        clock->advance(200);
    }
    EXPECT_TRUE(neighbours.applies.isEmpty());
    clock->advance(600);
    // The whole list is compared, so a second apply would fail here too.
    EXPECT_EQ(neighbours.applies, QList<bool>{true});

    const Profile listed = container.read(profilesProvider).at(0);
    // Profile 1 was seeded without a label and takes the name of the download. Profile 3 below has
    // its own label "C" and keeps it.
    EXPECT_EQ(listed.label, QStringLiteral("a.yaml"));
    EXPECT_EQ(listed.subscriptionInfo, (SubscriptionInfo{1, 2, 3, 0}));
    EXPECT_TRUE(listed.lastUpdateDate.has_value());
    EXPECT_TRUE(store.profiles.contains(1));
    EXPECT_FALSE(updating(1));

    // Another profile is stored but never applied.
    EXPECT_FALSE(update(3));
    // Longer than the 600 ms that let the first apply through, so a count that is still 1 means
    // profile 3 asked for none.
    clock->advance(1000);
    EXPECT_EQ(neighbours.applies.size(), 1);
    EXPECT_EQ(container.read(profilesProvider).at(2).label, QStringLiteral("C"));
}

TEST_F(ProfileUpdateTest, ARejectedDownloadChangesNothing)
{
    const Profile before = container.read(profilesProvider).at(1);
    ASSERT_TRUE(update(2));
    EXPECT_EQ(container.read(profilesProvider).at(1), before);
    // The file keeps its seeded content; the rejected "bad: document" never replaced it.
    EXPECT_EQ(neighbours.files.value(2), QByteArray("stored: 2"));
    EXPECT_FALSE(store.profiles.contains(2));
    EXPECT_FALSE(updating(2));
}

TEST_F(ProfileUpdateTest, SignedInOnlyTheServiceProfileIsFetched)
{
    neighbours.signedIn = true;
    struct Row
    {
        std::optional<qint64> storedId;
        qint64 updated;
        bool fetches;
    };
    // Signed in, a refresh goes through when the stored id equals the refreshed one. With no
    // stored id, or with 3 stored and 1 refreshed, nothing is fetched.
    const Row rows[] = {{std::nullopt, 1, false}, {3, 1, false}, {3, 3, true}};
    for (const Row &row : rows) {
        neighbours.storedId = row.storedId;
        neighbours.fetched.clear();
        // The mark is set beforehand, so the last check of the row shows that a skipped refresh
        // clears it as well.
        container.set(isUpdatingProvider(QStringLiteral("profile_%1").arg(row.updated)), true);
        EXPECT_FALSE(update(row.updated));
        EXPECT_EQ(neighbours.fetched.size(), row.fetches ? 1 : 0) << row.updated;
        EXPECT_FALSE(updating(row.updated));
    }
    neighbours.signedIn = false;
    // The stored id is still 3 from the last row, yet signed out it no longer holds back profile
    // 1.
    EXPECT_FALSE(isProfileUpdateSkipped(urlProfile(1, kUrlA)));
}

TEST_F(ProfileUpdateTest, TheAutomaticPassTakesTheDueUrlProfiles)
{
    Profile off = urlProfile(10, kUrlA);
    off.autoUpdate = false;
    Profile fresh = urlProfile(11, kUrlA);
    fresh.lastUpdateDate = clock->localNow().addSecs(-60);
    Profile due = urlProfile(12, kUrlA);
    due.lastUpdateDate = clock->localNow().addDays(-2);
    Profile never = urlProfile(13, kUrlA);
    Profile failing = urlProfile(14, kUrlB);
    Profile file = urlProfile(15, QString());
    // The failing profile stands before the two due ones, so a pass that ended at the first
    // failure would miss both.
    seed({off, fresh, failing, due, never, file});

    runTask(autoUpdateProfiles(container, store));
    // The failing one does not stop the pass.
    EXPECT_EQ(neighbours.fetched, (QStringList{kUrlB, kUrlA, kUrlA}));
    // Several of these profiles share one address, so the fetched list alone cannot tell which
    // were refreshed. The store can.
    EXPECT_TRUE(store.profiles.contains(12));
    EXPECT_TRUE(store.profiles.contains(13));

    // While signed in the walk refreshes nothing by URL.
    neighbours.signedIn = true;
    // Profile 14 was rejected and has no update date yet, so it would still be due here if nobody
    // were signed in.
    neighbours.fetched.clear();
    runTask(autoUpdateProfiles(container, store));
    EXPECT_TRUE(neighbours.fetched.isEmpty());
}

} // namespace
