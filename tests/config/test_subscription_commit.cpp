// The commit of a fetched subscription against a core played by the
// in-process test peer: the first commit, the write-ahead baseline erase and
// its abort, a session switch during the encrypted save, and the default
// selection that follows the service's default region.

#include "config/subscription_commit.h"

#include "models/state/app_state_providers.h"
#include "models/state/settings_providers.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "storage/files/storage_paths.h"
#include "storage/vault/handoff_store.h"
#include "storage/vault/profile_files.h"
#include "storage/vault/secure_profile_store.h"
#include "storage/vault/storage_key.h"
#include "storage/storage_test_support.h"
#include "support/core_test_peer.h"
#include "support/peer_core.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/memory_profile_store.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace bw {
namespace {

using test::CoreTestPeer;
using test::runTask;
using test::waitUntil;

// The preference holds the bare region name without the flag, so choosing this group means
// matching past the flag.
const QString kHk = QString::fromUtf8("\U0001F1ED\U0001F1F0 香港");
const QString kMain = QString::fromUtf8("🚀 节点选择");
const QByteArray kDoc = "proxies:\n  - name: hk1\n    type: ss\n    server: 127.0.0.1\n    port: 1\n";

// The main group lists "auto" before the region group, so a selection of the region group cannot
// come from simply taking the first member.
TransformResult regionTransform()
{
    TransformResult t;
    t.groupMembers.insert(kMain, {QStringLiteral("auto"), kHk, QStringLiteral("DIRECT")});
    t.groupMembers.insert(QStringLiteral("auto"), {QStringLiteral("hk1")});
    t.groupMembers.insert(kHk, {QStringLiteral("hk1"), QStringLiteral("hk2")});
    t.groupOrder = {kMain, QStringLiteral("auto"), kHk};
    return t;
}

// The subscription service as the commit sees it, over a real container.
class Host final : public SubscriptionCommitHost
{
public:
    // Stale by number or by the test's own condition. The condition is evaluated at every check,
    // so a session can turn stale in the middle of a commit.
    bool isStaleGeneration(qint64 g) const override { return g != generation || (staleWhen && staleWhen()); }
    std::optional<qint64> managedProfileId() const override { return adopted; }
    std::optional<Profile> readCurrentProfile() const override { return std::nullopt; }
    Profile applySubscriptionInfoHeader(const Profile &profile, const Json &) const override { return profile; }
    // The qualification is needed: the member of the same name hides the free function inside this
    // class.
    void upsertProfileAndSelect(const Profile &profile) override { bw::upsertProfileAndSelect(container, store, profile); }
    // An id left unset afterwards shows that the commit did not hand the profile over.
    void adoptProfileId(qint64 id) override { adopted = id; }

    qint64 generation = 1;
    std::function<bool()> staleWhen;
    std::optional<qint64> adopted;
    ProviderContainer container;
    test::MemoryProfileStore store;
};

class SubscriptionCommit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Done before and after each test, so that a key from another test's credential store is
        // not carried over.
        resetStorageKeyForTesting();
        ASSERT_TRUE(core.connect(root.path()));
        core.peer.setHandler(ActionMethod::validateConfig, [this](const CoreTestPeer::Request &, CoreTestPeer &) {
            // Counted so that a test can tell whether a commit got as far as the core.
            ++validations;
            return std::optional<Json>(Json(""));
        });
        ASSERT_TRUE(prefs.setString(QStringLiteral("client_default_region"), QStringLiteral("香港")));
        ASSERT_TRUE(prefs.setStringList(QStringLiteral("client_entry_server_ips_applied"), {QStringLiteral("9.9.9.9")}));
    }

    void TearDown() override
    {
        core.close();
        resetStorageKeyForTesting();
    }

    // Generation 1 matches the host's default. The optional id is the profile in use before this
    // fetch; without it the commit counts as the first one.
    FetchCommitInput input(std::optional<qint64> current = std::nullopt) const
    {
        FetchCommitInput in;
        in.generation = 1;
        in.cid = QStringLiteral("000000FF");
        in.document = kDoc;
        in.raw = "raw reply";
        in.transform = regionTransform();
        in.currentProfileId = current;
        in.entryServerIps = {QStringLiteral("1.2.3.4"), QStringLiteral("5.6.7.8")};
        return in;
    }

    FetchCommitResult commit(FetchCommitInput in)
    {
        // The commit takes the context that the owner queue hands to its job, so it has to run
        // inside that queue. The input is captured by value and belongs to the job.
        return runTask(runInProfileOwnerQueue(QStringLiteral("fetch-commit#test"), [this, in](ProfileOwnerContext hold) {
                           return commitFetchedSubscription(host, in, hold);
                       }),
                       20000);
    }

    QStringList profileFiles() const
    {
        // Hidden files are listed too, so a leftover under a dotted name would not go unnoticed.
        // Sorting by name fixes the order for comparisons with a list.
        return QDir(profilesDirPath()).entryList({QStringLiteral("*.bin")}, QDir::Files | QDir::Hidden, QDir::Name);
    }

    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    test::MemoryCredentialStore credentials;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    ScopedOverride<CredentialStore *> useCredentials{installedCredentialStore(), &credentials};
    test::LogCapture log;
    test::PeerCore core;
    int validations = 0;
    // Declared last and so destroyed first, before the core and the stores that its container may
    // still use.
    Host host;
};

TEST_F(SubscriptionCommit, TheFirstCommitCreatesSelectsAndRecordsTheBaseline)
{
    const FetchCommitResult result = commit(input());
    ASSERT_EQ(result.status, FetchCommitStatus::committed);
    const qint64 id = result.profileId;

    const QList<Profile> listed = host.container.read(profilesProvider);
    ASSERT_EQ(listed.size(), 1);
    const Profile &p = listed[0];
    EXPECT_EQ(p.id, id);
    EXPECT_EQ(p.label, QStringLiteral("Brindlewave"));
    EXPECT_FALSE(p.autoUpdate);
    EXPECT_TRUE(p.lastUpdateDate);
    // The main group selects the region group, and that group selects its first member, hk1.
    // "auto" gets no entry.
    OrderedMap<QString, QString> expected;
    expected.insert(kMain, kHk);
    expected.insert(kHk, QStringLiteral("hk1"));
    EXPECT_EQ(p.selectedMap, expected);

    EXPECT_EQ(host.container.read(currentProfileIdProvider), id);
    EXPECT_EQ(host.adopted, id);
    EXPECT_EQ(prefs.getInt(QStringLiteral("client_profile_id")), id);
    EXPECT_EQ(prefs.getStringList(QStringLiteral("client_entry_server_ips_applied")),
              QStringList({QStringLiteral("1.2.3.4"), QStringLiteral("5.6.7.8")}));
    EXPECT_EQ(profileFiles(), QStringList({QStringLiteral("%1.bin").arg(id), QStringLiteral("%1.raw.bin").arg(id)}));
    // Waited for, because the profile may reach the store after the commit has returned.
    EXPECT_TRUE(waitUntil([&] { return host.store.profiles.contains(id); }));
    EXPECT_TRUE(log.count(QStringLiteral("[createProfile] buildDefaultSelectedMap end in")) > 0);
}

TEST_F(SubscriptionCommit, AnErasureRefusedWithAnEarlierProfileWritesNothing)
{
    // Just this key refuses writes, so the baseline erasure fails while the other preferences
    // still work.
    prefs.refuseWritesTo({QStringLiteral("client_entry_server_ips_applied")});
    // An earlier profile, 41, exists, so stopping leaves a configuration to go back to. That is
    // what separates this case from the next test.
    const FetchCommitResult result = commit(input(41));
    EXPECT_EQ(result.status, FetchCommitStatus::ledgerStorageAbort);
    EXPECT_TRUE(profileFiles().isEmpty());
    // No validation ran, so the abort comes before the document is sent to the core, not merely
    // before the files are written.
    EXPECT_EQ(validations, 0);
    EXPECT_TRUE(host.container.read(profilesProvider).isEmpty());
    EXPECT_TRUE(log.count(QStringLiteral("**停止本次注入**")) > 0);
}

TEST_F(SubscriptionCommit, AnErasureRefusedOnTheFirstFetchGoesOn)
{
    prefs.refuseWritesTo({QStringLiteral("client_entry_server_ips_applied")});
    // The same refusal without an earlier profile. By the logged reason there is no old
    // configuration to fall back to, and aborting would leave the user unable to connect.
    const FetchCommitResult result = commit(input());
    EXPECT_EQ(result.status, FetchCommitStatus::committed);
    EXPECT_EQ(host.container.read(currentProfileIdProvider), result.profileId);
    EXPECT_TRUE(log.count(QStringLiteral("**继续**(首登无旧配置可退,中止=用户连不上)")) > 0);
    // The terminal write was refused too: logged, not fatal.
    EXPECT_TRUE(log.count(QStringLiteral("saveAppliedEntryServerIps(2 ips) failed: prefs flush returned false")) > 0);
}

TEST_F(SubscriptionCommit, ASwitchDuringTheSaveKeepsTheIdOutOfTheListAndTheBaseline)
{
    // The account changes once the sealed file is on disk.
    host.staleWhen = [] {
        // Hidden files are left out here, so a file under a dotted name does not yet trigger the
        // switch.
        return !QDir(profilesDirPath()).entryList({QStringLiteral("*.bin")}, QDir::Files).isEmpty();
    };
    const FetchCommitResult result = commit(input());
    // Still reported as committed, with a valid id, because the file had been written before the
    // session changed. A caller must not take this status to mean that the profile was also listed
    // and selected.
    ASSERT_EQ(result.status, FetchCommitStatus::committed);
    EXPECT_GT(result.profileId, 0);
    EXPECT_TRUE(QFileInfo::exists(profileBinPath(result.profileId)));
    EXPECT_TRUE(host.container.read(profilesProvider).isEmpty());
    EXPECT_FALSE(host.container.read(currentProfileIdProvider));
    EXPECT_FALSE(host.adopted);
    EXPECT_FALSE(prefs.getInt(QStringLiteral("client_profile_id")));
    EXPECT_FALSE(prefs.getStringList(QStringLiteral("client_entry_server_ips_applied")));
}

TEST_F(SubscriptionCommit, AStaleLaneTouchesNothing)
{
    // The input still carries 1, so the commit is stale from its first check and ends before the
    // erasure; the old baseline survives, unlike in the test above.
    host.generation = 2;
    const FetchCommitResult result = commit(input());
    EXPECT_EQ(result.status, FetchCommitStatus::stale);
    EXPECT_TRUE(profileFiles().isEmpty());
    EXPECT_EQ(prefs.getStringList(QStringLiteral("client_entry_server_ips_applied")),
              QStringList({QStringLiteral("9.9.9.9")}));
}

TEST(DefaultSelection, FollowsTheDefaultRegion)
{
    test::MemoryPreferences prefs;
    // The cast gives both arguments the same pointer type, from which the template parameter is
    // deduced.
    const ScopedOverride use(installedPreferences(), static_cast<Preferences *>(&prefs));
    TransformResult noMembers = regionTransform();
    // The region group still exists and is still listed by the main group, but has no member to
    // select.
    noMembers.groupMembers[kHk] = {};
    struct Case
    {
        const char *name;
        QString region;
        TransformResult transform;
        // A list of pairs, so that the order of the entries is compared as well.
        QList<std::pair<QString, QString>> expected;
    };
    // The main group's entry does not depend on the region group having members: the last row
    // keeps the first entry and just lacks the second. Without a matching region group there are
    // no entries at all, not even a fallback for the main group.
    const QList<Case> cases = {
        {"region group listed by the main group", QStringLiteral("香港"), regionTransform(),
         {{kMain, kHk}, {kHk, QStringLiteral("hk1")}}},
        {"no group of the region", QStringLiteral("日本"), regionTransform(), {}},
        {"no default region", QString(), regionTransform(), {}},
        {"degraded transform", QStringLiteral("香港"), TransformResult(), {}},
        {"region group without members", QStringLiteral("香港"), noMembers, {{kMain, kHk}}},
    };
    for (const Case &c : cases) {
        // Set anew for each row, because the region is read from the preferences and is not an
        // argument.
        ASSERT_TRUE(prefs.setString(QStringLiteral("client_default_region"), c.region));
        const OrderedMap<QString, QString> got = buildDefaultSelectedMap(c.transform);
        QList<std::pair<QString, QString>> entries;
        for (auto it = got.cbegin(); it != got.cend(); ++it)
            entries.append({it.key(), it.value()});
        EXPECT_EQ(entries, c.expected) << c.name;
    }
}

TEST(CommitPreferences, RefusedWritesAnswerTheirTexts)
{
    test::MemoryPreferences prefs;
    const ScopedOverride use(installedPreferences(), static_cast<Preferences *>(&prefs));
    // The result is an optional error text, so false means that the write succeeded.
    EXPECT_FALSE(saveProfileId(12));
    EXPECT_FALSE(saveAppliedEntryServerIps({QStringLiteral("1.1.1.1")}));
    EXPECT_EQ(prefs.getInt(QStringLiteral("client_profile_id")), 12);
    prefs.refuseWrites(true);
    // The stored value is already 12, and the refused write is reported all the same.
    EXPECT_EQ(saveProfileId(12), QStringLiteral("saveProfileId(12) failed: prefs flush returned false"));
    // An empty list is also written and reported, counted as 0 addresses.
    EXPECT_EQ(saveAppliedEntryServerIps({}), QStringLiteral("saveAppliedEntryServerIps(0 ips) failed: prefs flush returned false"));
}

} // namespace
} // namespace bw
