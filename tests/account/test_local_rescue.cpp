// The local-data rescue over scripted steps and real marker files: what is
// on disk before, during and after a run, when a resume refuses to destroy,
// what a sign-in during the run leaves alone, and what a joining call gets.

#include "account/local_rescue.h"
#include "account/logout_teardown.h"
#include "api/session_fence.h"
#include "config/subscription_service.h"
#include "models/state/app_state_providers.h"
#include "models/state/settings_providers.h"
#include "rules/internal_network_service.h"
#include "storage/db/app_database.h"
#include "storage/db/profile_store.h"
#include "storage/vault/profile_files.h"
#include "platform/one_shot.h"
#include "platform/preferences.h"
#include "shell/local_rescue_marker.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace bw {
namespace {

// Records the steps it is asked to run; a test can make either critical step
// throw, run something at a named step, or hold a step until released.
class ScriptedRescueSteps final : public LocalRescueSteps
{
public:
    QStringList ran;
    bool failLocalState = false;
    bool failAccountPrefs = false;
    int published = 0;
    QString actAt;
    std::function<void()> act;
    QString holdAt;
    OneShot<bool> release;

    QCoro::Task<> note(const QString &step)
    {
        ran << step;
        if (step == actAt && act)
            act();
        if (step == holdAt)
            co_await release;
    }

    QCoro::Task<> stopRefreshCoordinator() override { co_await note(QStringLiteral("stop-refresh")); }
    void resetLoginFirst() override { ran << QStringLiteral("login-first"); }
    void resetShopAndRefreshCoordinator() override { ran << QStringLiteral("shop"); }
    QCoro::Task<> resetSupportSession() override { co_await note(QStringLiteral("cs-session")); }
    void resetSubscriptionMemory() override { ran << QStringLiteral("subscription-memory"); }
    QCoro::Task<> clearLocalAccountState(ProviderContainer &) override
    {
        co_await note(QStringLiteral("local-state"));
        if (failLocalState)
            throw std::runtime_error("database is locked");
    }
    void cleanupTransientFiles() override { ran << QStringLiteral("transient"); }
    QCoro::Task<> clearAccountPreferences() override
    {
        co_await note(QStringLiteral("account-prefs"));
        if (failAccountPrefs)
            throw std::runtime_error("account-state clear did not durably remove auth credentials");
    }
    QCoro::Task<> stopLan() override { co_await note(QStringLiteral("stop-lan")); }
    void publishUnauthenticated() override { ++published; }
};

QCoro::Task<> rescueInto(ProviderContainer *container, std::optional<bool> *out)
{
    *out = co_await runLocalRescue(*container, 0);
}

class LocalRescueTest : public ::testing::Test
{
protected:
    test::TempAppRoot root;
    test::FakeClock fakeClock;
    SessionFence fence;
    test::MemoryPreferences prefs;
    ScriptedRescueSteps steps;
    ProviderContainer container;
    ScopedOverride<Clock *> useClock{installedClock(), &fakeClock};
    ScopedOverride<SessionFence *> useFence{installedSessionFence(), &fence};
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    ScopedOverride<LocalRescueSteps *> useSteps{installedLocalRescueSteps(), &steps};

    bool rescue(int attempt) { return test::runTaskWithFakeClock(fakeClock, runLocalRescue(container, attempt)); }
    static bool exists(const QString &path) { return QFileInfo::exists(path); }
};

TEST_F(LocalRescueTest, AManualResetMarksItsRunOnDiskAndEndsSignedOut)
{
    std::optional<LocalRescueMarker> seenDuringRun;
    steps.actAt = QStringLiteral("stop-refresh");
    steps.act = [&] { seenDuringRun = readLocalRescueMarker(localRescuePendingPath()); };
    EXPECT_TRUE(rescue(0));
    ASSERT_TRUE(seenDuringRun);
    EXPECT_EQ(seenDuringRun->phase, QStringLiteral("cleaning"));
    EXPECT_EQ(seenDuringRun->attempt, 0);
    EXPECT_EQ(seenDuringRun->startedAtMs, test::FakeClock::kDefaultStartMs);
    EXPECT_FALSE(exists(localRescuePendingPath()));
    EXPECT_FALSE(exists(localRescueCompletedPath()));
    EXPECT_EQ(steps.published, 1);
    EXPECT_TRUE(steps.ran.contains(QStringLiteral("local-state")));
    EXPECT_TRUE(steps.ran.contains(QStringLiteral("account-prefs")));
    EXPECT_EQ(steps.ran.last(), QStringLiteral("stop-lan"));
}

TEST_F(LocalRescueTest, AResumeWhoseMarkerCannotBeWrittenDestroysNothing)
{
    // A directory where the marker goes: no file can be renamed onto it.
    ASSERT_TRUE(QDir().mkpath(localRescuePendingPath() + QStringLiteral("/held")));
    for (int attempt : {1, 2}) {
        SCOPED_TRACE(attempt);
        EXPECT_FALSE(rescue(attempt));
        EXPECT_TRUE(steps.ran.isEmpty()) << steps.ran.join(u',').toStdString();
        EXPECT_EQ(steps.published, 0);
    }
    // The user's own reset goes on without a marker and can succeed.
    EXPECT_TRUE(rescue(0));
    EXPECT_TRUE(steps.ran.contains(QStringLiteral("account-prefs")));
    EXPECT_EQ(steps.published, 1);
}

TEST_F(LocalRescueTest, ASignInDuringTheRunMakesItStale)
{
    steps.actAt = QStringLiteral("cs-session");
    steps.act = [&] { fence.bumpAuthGeneration(QStringLiteral("sign-in")); };
    EXPECT_FALSE(rescue(0));
    EXPECT_FALSE(steps.ran.contains(QStringLiteral("local-state")));
    EXPECT_FALSE(steps.ran.contains(QStringLiteral("account-prefs")));
    EXPECT_TRUE(steps.ran.contains(QStringLiteral("stop-lan"))) << "best-effort steps still run";
    EXPECT_TRUE(exists(localRescuePendingPath()));
    EXPECT_FALSE(exists(localRescueCompletedPath()));
    EXPECT_EQ(steps.published, 0) << "the new session is not signed out";
}

TEST_F(LocalRescueTest, AFailedCriticalStepKeepsThePendingMarker)
{
    for (bool localFails : {true, false}) {
        SCOPED_TRACE(localFails);
        steps.failLocalState = localFails;
        steps.failAccountPrefs = !localFails;
        EXPECT_FALSE(rescue(0));
        const auto pending = readLocalRescueMarker(localRescuePendingPath());
        ASSERT_TRUE(pending);
        EXPECT_EQ(pending->phase, QStringLiteral("cleaning"));
        EXPECT_FALSE(exists(localRescueCompletedPath()));
    }
    EXPECT_EQ(steps.published, 2) << "an incomplete run still ends signed out";
}

TEST_F(LocalRescueTest, ACompleteRunWhosePendingMarkerStaysLeavesBothFiles)
{
    // Something takes the marker's place so that it cannot be deleted.
    steps.actAt = QStringLiteral("account-prefs");
    steps.act = [&] {
        QFile::remove(localRescuePendingPath());
        QDir().mkpath(localRescuePendingPath() + QStringLiteral("/held"));
    };
    EXPECT_TRUE(rescue(0));
    EXPECT_TRUE(exists(localRescuePendingPath()));
    const auto sidecar = readLocalRescueMarker(localRescueCompletedPath());
    ASSERT_TRUE(sidecar);
    EXPECT_EQ(sidecar->phase, QStringLiteral("completed"));
    EXPECT_EQ(sidecar->startedAtMs, test::FakeClock::kDefaultStartMs);
}

// The resets a sign-out makes, as the rescue's own steps reach them.
class ResetRecordingTeardown final : public LogoutTeardownSteps
{
public:
    QStringList ran;
    void resetRevisionCoordinator() override { ran << QStringLiteral("revision"); }
    void resetShopData() override { ran << QStringLiteral("shop"); }
    void resetAccountRefresh() override { ran << QStringLiteral("account-refresh"); }
    void resetPurchaseIntent() override { ran << QStringLiteral("purchase-intent"); }
    void resetRunIntent() override { ran << QStringLiteral("run-intent"); }
};

// The rescue's own steps, but for the destructive ones this test stands in for.
class OwnResetSteps final : public LocalRescueSteps
{
public:
    QCoro::Task<> resetSupportSession() override { co_return; }
    QCoro::Task<> clearLocalAccountState(ProviderContainer &) override { co_return; }
    QCoro::Task<> clearAccountPreferences() override { co_return; }
    QCoro::Task<> stopLan() override { co_return; }
    void publishUnauthenticated() override {}
};

TEST_F(LocalRescueTest, TheRescueResetsTheHeartbeatTheStartLatchAndTheAccountsShopState)
{
    ResetRecordingTeardown teardown;
    const ScopedOverride<LogoutTeardownSteps *> useTeardown(installedLogoutTeardownSteps(), &teardown);
    OwnResetSteps own;
    const ScopedOverride<LocalRescueSteps *> useOwn(installedLocalRescueSteps(), &own);
    EXPECT_TRUE(rescue(0));
    EXPECT_EQ(teardown.ran, (QStringList{QStringLiteral("revision"), QStringLiteral("shop"),
                                         QStringLiteral("account-refresh"), QStringLiteral("purchase-intent"),
                                         QStringLiteral("run-intent")}));
}

TEST_F(LocalRescueTest, AJoiningCallReturnsTheJoinedRunsResult)
{
    steps.holdAt = QStringLiteral("stop-refresh");
    steps.failAccountPrefs = true;
    std::optional<bool> first;
    std::optional<bool> second;
    auto a = rescueInto(&container, &first);
    ASSERT_TRUE(test::waitUntil([&] { return steps.ran.contains(QStringLiteral("stop-refresh")); }));
    auto b = rescueInto(&container, &second);
    steps.release.complete(true);
    test::runTaskWithFakeClock(fakeClock, std::move(a));
    test::runTaskWithFakeClock(fakeClock, std::move(b));
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(*first);
    EXPECT_FALSE(*second) << "the joined run came back incomplete";
    EXPECT_EQ(steps.ran.count(QStringLiteral("stop-refresh")), 1) << "the join runs no second rescue";
}

TEST(LocalAccountStateCleanerTest, LeavesNoProfileFileRowOrArchiveBehind)
{
    const test::TempAppRoot root;
    test::MemoryPreferences prefs;
    const ScopedOverride usePrefs(installedPreferences(), static_cast<Preferences *>(&prefs));
    AppDatabase db;
    const ScopedOverride useDb(installedAppDatabase(), &db);
    ProviderContainer container;

    // An empty store is fine too.
    test::runTask(LocalAccountStateCleaner::clear(container));

    QList<Profile> profiles;
    for (qint64 id : {7, 8}) {
        Profile p;
        p.id = id;
        p.label = QStringLiteral("p") + QString::number(id);
        ASSERT_TRUE(test::runTask(storeProfile(db, p)).hasValue());
        profiles << p;
        ASSERT_TRUE(QDir().mkpath(profilesDirPath() + u'/' + QString::number(id) + QStringLiteral("/providers/x")));
        QFile yaml(profileYamlPath(id));
        ASSERT_TRUE(yaml.open(QIODevice::WriteOnly));
        yaml.write("proxies: []\n");
    }
    container.set(profilesProvider, profiles);
    container.set(currentProfileIdProvider, std::optional<qint64>(7));
    for (const char *key : {"client_internal_network_v1.a", "client_internal_network_v1.b",
                            "client_internal_network_scope_owner_v1", "client_internal_network_v1",
                            "client_user_rules_v2.a"})
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(key), QStringLiteral("{}")));

    test::runTask(LocalAccountStateCleaner::clear(container));

    const auto rows = test::runTask(ProfileAccessor(&db).watchProfilesQuery().get());
    ASSERT_TRUE(rows);
    EXPECT_TRUE(rows->isEmpty());
    EXPECT_TRUE(container.read(profilesProvider).isEmpty());
    EXPECT_EQ(container.read(currentProfileIdProvider), std::nullopt);
    for (qint64 id : {7, 8}) {
        EXPECT_FALSE(QFileInfo::exists(profileYamlPath(id)));
        EXPECT_FALSE(QFileInfo::exists(profilesDirPath() + u'/' + QString::number(id) + QStringLiteral("/providers")));
    }
    // The archived copies, their owner and the live lists all go.
    for (const QString &key : prefs.keys())
        EXPECT_FALSE(key.startsWith(QLatin1String("client_internal_network_v1"))
                     || key.startsWith(QLatin1String("client_user_rules_v2."))
                     || key == QLatin1String("client_internal_network_scope_owner_v1"))
            << key.toStdString();
}

TEST(LocalRescueMarker, ReadersAcceptOnlyValidMarkersAndDeleteTheRest)
{
    const test::TempAppRoot root;
    struct Case
    {
        const char *name;
        QByteArray bytes;
        bool valid;
    };
    const Case cases[] = {
        {"pending", R"({"schemaVersion":1,"phase":"cleaning","attempt":0,"startedAtMs":1767225600000})", true},
        {"attempt 2", R"({"schemaVersion":1,"phase":"cleaning","attempt":2,"startedAtMs":5})", true},
        {"lastError of another type is ignored",
         R"({"schemaVersion":1,"phase":"completed","attempt":1,"startedAtMs":5,"lastError":7})", true},
        {"attempt 3", R"({"schemaVersion":1,"phase":"cleaning","attempt":3,"startedAtMs":5})", false},
        {"attempt -1", R"({"schemaVersion":1,"phase":"cleaning","attempt":-1,"startedAtMs":5})", false},
        {"schema 2", R"({"schemaVersion":2,"phase":"cleaning","attempt":0,"startedAtMs":5})", false},
        {"no start", R"({"schemaVersion":1,"phase":"cleaning","attempt":0})", false},
        {"fractional start", R"({"schemaVersion":1,"phase":"cleaning","attempt":0,"startedAtMs":5.5})", false},
        {"phase not text", R"({"schemaVersion":1,"phase":1,"attempt":0,"startedAtMs":5})", false},
        {"attempt as text", R"({"schemaVersion":1,"phase":"cleaning","attempt":"0","startedAtMs":5})", false},
        {"array", "[1]", false},
        {"blank", "  \n ", false},
        {"broken", "{\"schemaVersion\":1,", false},
        {"16385 bytes",
         R"({"schemaVersion":1,"phase":"cleaning","attempt":0,"startedAtMs":5,"lastError":")"
             + QByteArray(16385 - 81, 'x') + "\"}",
         false},
    };
    const QString path = localRescuePendingPath();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        EXPECT_EQ(readLocalRescueMarker(path).has_value(), c.valid);
        EXPECT_EQ(QFileInfo::exists(path), c.valid) << "a corrupt marker is deleted";
    }
    EXPECT_EQ(cases[13].bytes.size(), 16385);

    // What the writer writes, every reader reads back.
    const LocalRescueMarker marker{1, QStringLiteral("completed"), 2, 1767225600123, QStringLiteral("\"quoted\"\n")};
    ASSERT_TRUE(writeLocalRescueMarker(path, marker));
    EXPECT_EQ(readLocalRescueMarker(path), marker);
    EXPECT_TRUE(encodeLocalRescueMarker(marker).startsWith(R"({"schemaVersion":1,"phase":"completed","attempt":2,)"));
    EXPECT_TRUE(clearLocalRescueMarker(path));
    EXPECT_TRUE(clearLocalRescueMarker(path)) << "an absent marker counts as cleared";
}

TEST(LocalRescueMarker, TheStartUpDecisionFollowsBothFiles)
{
    const auto marker = [](const char *phase, int attempt, qint64 startedAt) {
        return std::optional<LocalRescueMarker>(
            LocalRescueMarker{1, QString::fromLatin1(phase), attempt, startedAt, std::nullopt});
    };
    const std::optional<LocalRescueMarker> none;
    using A = RescueStartAction;
    struct Case
    {
        const char *name;
        std::optional<LocalRescueMarker> pending;
        std::optional<LocalRescueMarker> sidecar;
        RescueStartDecision decision;
    };
    const Case cases[] = {
        {"neither", none, none, {A::none, 0, false}},
        {"sidecar alone", none, marker("completed", 0, 5), {A::finishedNoRewipe, 0, false}},
        {"sidecar of this rescue", marker("cleaning", 1, 5), marker("completed", 1, 5), {A::finishedNoRewipe, 0, false}},
        {"sidecar of an earlier rescue", marker("cleaning", 0, 9), marker("completed", 0, 5), {A::resume, 1, true}},
        {"sidecar not completed", marker("cleaning", 1, 5), marker("cleaning", 1, 5), {A::resume, 2, true}},
        {"interrupted by the user's run", marker("cleaning", 0, 5), none, {A::resume, 1, false}},
        {"interrupted resume", marker("cleaning", 1, 5), none, {A::resume, 2, false}},
        {"two resumes did not finish", marker("cleaning", 2, 5), none, {A::exhausted, 0, false}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decideRescueAtStart(c.pending, c.sidecar), c.decision) << c.name;
}

} // namespace
} // namespace bw
