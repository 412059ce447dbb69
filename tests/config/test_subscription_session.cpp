// The session half of the subscription service: the sign-out clearing that
// deletes only this session's profile, the reapply from the raw copy (also
// behind an apply in flight), and the default-region writer.

#include "config/subscription_service.h"
#include "config/subscription_session.h"

#include "controller/queued_apply.h"
#include "core/startup_neighbours.h"
#include "models/records/profile.h"
#include "models/state/app_state_providers.h"
#include "models/state/debouncer.h"
#include "models/state/shared_helpers.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "storage/vault/profile_files.h"
#include "storage/storage_test_support.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/memory_profile_store.h"
#include "support/fake_clock.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>

namespace bw {
namespace {

using test::runTask;

// The one id that files, list entry, row and preference share in these tests; the expected log
// texts spell it out as 77.
constexpr qint64 kManagedId = 77;

// Scripts the auth generation, so that a test can let it change between two reads made inside a
// single clear.
class Generations final : public StartupNeighbours
{
public:
    // Each read takes the next scripted value; the last one stays.
    qint64 currentAuthGeneration() const override
    {
        // With {5, 6} the first read gives 5 and every later one 6; the default {5} never changes.
        // The list must not be empty, since front() on an empty deque is undefined.
        const qint64 value = values.front();
        if (values.size() > 1)
            values.pop_front();
        return value;
    }
    mutable std::deque<qint64> values{5};
};

// Offers the service both ways to apply, directly or through the queue, and records which one it
// took. The apply lock follows a signal owned by the test.
class SessionNeighbours final : public SubscriptionNeighbours
{
public:
    void deleteProfile(qint64 profileId) override { deleted.append(profileId); }
    bool isControllerAttached() const override { return true; }
    // Held only while a signal is set and has not settled, so completing the signal releases the
    // lock without a further step.
    bool isApplyLockHeld() const override { return inFlight && !inFlight->isSettled(); }
    OneShot<std::optional<ConfigApplyReceipt>> applyProfileDebounced(bool force) override
    {
        // Used without a null check: a test that sets inFlight has to set queued as well.
        return queued->queue(force);
    }
    QCoro::Task<ConfigApplyReceipt> applyProfile(FetchApplyRequest request) override
    {
        // Recorded before the throw, so a timed-out apply counts as an attempt. The exception is
        // kept in the task and surfaces where the service awaits it.
        applies.append(request);
        if (applyThrowsTimeout)
            throw TimeoutError(QStringLiteral("apply slow"), std::chrono::seconds(30));
        co_return ConfigApplyReceipt{ConfigApplyOutcome::appliedHandoff, std::nullopt, 0, 1, std::nullopt};
    }

    QList<qint64> deleted;
    QList<FetchApplyRequest> applies;
    bool applyThrowsTimeout = false;
    // The controller's apply lock: held while this apply runs.
    const SettleSignal *inFlight = nullptr;
    QueuedApplies *queued = nullptr;
};

// Replaces the step that works from the raw copy. With no answer set the reapply goes on to apply;
// with a text it ends there and returns that text.
class ScriptedReapply final : public SubscriptionReapplyStep
{
public:
    QCoro::Task<std::optional<QString>> run(SubscriptionService &, QString cid, qint64, qint64 profileId,
                                            ProfileOwnerContext hold) override
    {
        cids.append(cid);
        ids.append(profileId);
        // Asks whether the context handed over belongs to a running turn of the profile's owner
        // queue, which is where the step is expected to run.
        insideOwnerQueue = isInsideProfileOwner(hold);
        co_return answer;
    }
    std::optional<QString> answer;
    QStringList cids;
    QList<qint64> ids;
    bool insideOwnerQueue = false;
};

class SubscriptionSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests write profile files themselves before the service has had any reason to create
        // the directory.
        ASSERT_TRUE(QDir().mkpath(profilesDirPath()));
        subscription = std::make_unique<SubscriptionService>(container, store);
    }

    // Puts the managed profile everywhere a clear has to reach: both files, the provider's list
    // and the store's row. The preference with its id is left out on purpose, because each test
    // decides whether the id is known.
    void writeManagedFiles()
    {
        for (const QString &path : {profileBinPath(kManagedId), profileRawBinPath(kManagedId)}) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The content does not matter here, as the tests look only at whether the files exist.
            f.write("sealed");
        }
        Profile p;
        p.id = kManagedId;
        p.label = QStringLiteral("Brindlewave");
        container.set(profilesProvider, QList<Profile>{p});
        RawProfile row;
        row.id = kManagedId;
        store.profiles.insert(kManagedId, row);
    }
    // Matches the name of the call only; which id was deleted is checked through
    // neighbours.deleted.
    bool storeDeleted() const { return store.calls.contains(QStringLiteral("deleteProfile")); }

    test::TempAppRoot root;
    test::LogCapture log;
    test::MemoryPreferences prefs;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::MemoryCredentialStore credentials;
    ScopedOverride<CredentialStore *> useCredentials{installedCredentialStore(), &credentials};
    Generations generations;
    ScopedOverride<StartupNeighbours *> useGenerations{installedStartupNeighbours(), &generations};
    SessionNeighbours neighbours;
    ScopedOverride<SubscriptionNeighbours *> useNeighbours{installedSubscriptionNeighbours(), &neighbours};
    ScriptedReapply reapply;
    ScopedOverride<SubscriptionReapplyStep *> useReapply{installedSubscriptionReapplyStep(), &reapply};
    ProviderContainer container;
    test::MemoryProfileStore store;
    std::unique_ptr<SubscriptionService> subscription;
};

TEST_F(SubscriptionSession, ClearAdoptsTheStoredIdWhileTheAuthGenerationHolds)
{
    writeManagedFiles();
    ASSERT_TRUE(prefs.setInt(QString::fromLatin1(kProfileIdPrefKey), kManagedId));
    // No state has been loaded at this point, so the service has no id in memory and must take it
    // from the preference. It may do so because both reads of the generation give 5.
    const qint64 before = subscription->sessionGeneration();

    runTask(subscription->clear());
    EXPECT_EQ(subscription->sessionGeneration(), before + 1);
    EXPECT_FALSE(subscription->stateLoaded());
    EXPECT_FALSE(subscription->profileId());
    EXPECT_EQ(log.count(QStringLiteral("[subscription] clear: 本会话无内存 ticket(hadLoadedState=false),代次未变(5)→ "
                                       "采纳盘上 managed id=77 执行删除")),
              1);
    EXPECT_EQ(log.count(QStringLiteral("[subscription] clear: 已删除 profile #77 的 .bin")), 1);
    EXPECT_FALSE(QFileInfo::exists(profileBinPath(kManagedId)));
    EXPECT_FALSE(QFileInfo::exists(profileRawBinPath(kManagedId)));
    EXPECT_TRUE(storeDeleted());
    EXPECT_TRUE(container.read(profilesProvider).isEmpty());
    EXPECT_EQ(neighbours.deleted, QList<qint64>{kManagedId});
    EXPECT_EQ(prefs.getInt(QString::fromLatin1(kProfileIdPrefKey)), kManagedId)
        << "the account clean-up removes the key, not the clearing";
}

TEST_F(SubscriptionSession, ClearDeletesNothingOnceTheAuthGenerationMoved)
{
    writeManagedFiles();
    ASSERT_TRUE(prefs.setInt(QString::fromLatin1(kProfileIdPrefKey), kManagedId));
    // The clear reads 5 on entry and 6 after it has found the stored id. That id may by then
    // belong to the next session, so the files, the row and the controller's entry all stay.
    generations.values = {5, 6};

    runTask(subscription->clear());
    EXPECT_EQ(log.count(QStringLiteral("[subscription] clear: 补读到 managed id=77,但代次已变(入口=5,现=6)—— **不删**")), 1);
    EXPECT_TRUE(QFileInfo::exists(profileBinPath(kManagedId)));
    EXPECT_FALSE(storeDeleted());
    EXPECT_TRUE(neighbours.deleted.isEmpty());
}

TEST_F(SubscriptionSession, ClearWithNothingStoredDeletesNothing)
{
    writeManagedFiles();
    // The files are there but no id is known, neither in memory nor in the preferences. The clear
    // does not go looking for files to delete.
    runTask(subscription->clear());
    EXPECT_EQ(log.count(QStringLiteral("[subscription] clear: 无内存 ticket,盘上也没有 managed id(hadLoadedState=false)—— "
                                       "无需删除")),
              1);
    EXPECT_TRUE(QFileInfo::exists(profileBinPath(kManagedId)));
    EXPECT_FALSE(storeDeleted());
}

TEST_F(SubscriptionSession, AFailingFileDeleteIsLoggedAndTheRowDeleteStillRuns)
{
    writeManagedFiles();
    // A directory that is not empty where the sealed file should be: its
    // removal fails as a locked or unwritable file would.
    ASSERT_TRUE(QFile::remove(profileBinPath(kManagedId)));
    ASSERT_TRUE(QDir().mkpath(profileBinPath(kManagedId) + QStringLiteral("/stuck")));
    ASSERT_TRUE(prefs.setInt(QString::fromLatin1(kProfileIdPrefKey), kManagedId));
    // Loads the id into memory first, so this clear works from the session's own id and not from
    // the fallback the tests above use.
    subscription->_loadState();
    ASSERT_EQ(subscription->profileId(), kManagedId);

    runTask(subscription->clear());
    EXPECT_EQ(log.count(QStringLiteral("[subscription] clear: 删除 .bin 失败(id=77)—— **密文仍留在盘上**")), 1);
    // The success text must not appear next to the failure. The row and the controller's entry are
    // still removed, so one stuck file does not hold up the rest.
    EXPECT_EQ(log.count(QStringLiteral("已删除 profile #77")), 0);
    EXPECT_TRUE(storeDeleted());
    EXPECT_EQ(neighbours.deleted, QList<qint64>{kManagedId});
}

TEST_F(SubscriptionSession, ReapplyWithoutAManagedProfileQueuesNothing)
{
    EXPECT_EQ(runTask(subscription->reapplyCurrentSubscription()), QString::fromUtf8(kNoSubscriptionMessage));
    // The step was not even started: without a managed id the reapply ends before it enters the
    // owner queue.
    EXPECT_TRUE(reapply.cids.isEmpty());
    EXPECT_TRUE(neighbours.applies.isEmpty());
}

TEST_F(SubscriptionSession, ReapplyPassesTheStepsTextsOnUnchanged)
{
    writeManagedFiles();
    ASSERT_TRUE(prefs.setInt(QString::fromLatin1(kProfileIdPrefKey), kManagedId));
    // A marker, a session switch and a failure all come back word for word, and none of them leads
    // to an apply.
    for (const QString &text : {QString::fromUtf8(kNoRawCacheMarker), QStringLiteral("会话已切换"),
                                QStringLiteral("本地重新应用失败: 配置基线写入异常")}) {
        reapply.answer = text;
        EXPECT_EQ(runTask(subscription->reapplyCurrentSubscription()), text);
    }
    EXPECT_TRUE(neighbours.applies.isEmpty());
    ASSERT_FALSE(reapply.cids.isEmpty());
    EXPECT_TRUE(reapply.insideOwnerQueue);
    EXPECT_EQ(reapply.ids.first(), kManagedId);
    // The id that ties one reapply's log lines together is "R-" followed by eight upper-case hex
    // digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^R-[0-9A-F]{8}$")).match(reapply.cids.first()).hasMatch());
}

TEST_F(SubscriptionSession, ReapplyAppliesAndMapsATimeout)
{
    writeManagedFiles();
    ASSERT_TRUE(prefs.setInt(QString::fromLatin1(kProfileIdPrefKey), kManagedId));
    std::optional<ApplyObservation> seen;
    EXPECT_EQ(runTask(subscription->reapplyCurrentSubscription(
                  [&seen](ApplyObservation o, const QString &) { seen = o; })),
              std::nullopt);
    ASSERT_EQ(neighbours.applies.size(), 1);
    // The request asks for errors to be thrown on. Without that, the timeout below could not reach
    // the reapply and be turned into its own message.
    EXPECT_TRUE(neighbours.applies.first().rethrow);
    EXPECT_EQ(seen, ApplyObservation::applied);

    neighbours.applyThrowsTimeout = true;
    EXPECT_EQ(runTask(subscription->reapplyCurrentSubscription()), QStringLiteral("配置加载较慢，请稍后再试"));
    EXPECT_EQ(log.count(QStringLiteral("[reapply] failed: ")), 1);
}

// The chain page's save behind an apply still in flight: its apply is queued,
// and the page must be told what that apply did, not that it is pending.
TEST_F(SubscriptionSession, AReapplyBehindAnApplyInFlightReportsTheQueuedApplysOwnOutcome)
{
    writeManagedFiles();
    ASSERT_TRUE(prefs.setInt(QString::fromLatin1(kProfileIdPrefKey), kManagedId));
    // Debounce time passes only when the test advances this clock, so the queued apply cannot
    // start on its own between the checks.
    test::ScopedFakeClock clock;
    for (const auto &[outcome, observation] :
         {std::pair{ConfigApplyOutcome::appliedHandoff, ApplyObservation::applied},
          std::pair{ConfigApplyOutcome::notApplied, ApplyObservation::notApplied}}) {
        SCOPED_TRACE(int(outcome));
        SettleSignal inFlight;
        Debouncer debouncer;
        int queuedRuns = 0;
        // The controller's apply: one at a time, so the queued one starts
        // only once the apply in flight has ended.
        const auto controllerApply = [&inFlight, &queuedRuns, answering = outcome](bool, bool) -> QCoro::Task<ConfigApplyReceipt> {
            // Counted before the wait, so the number tells that the queued apply has started, not
            // that it has ended.
            ++queuedRuns;
            co_await inFlight;
            co_return ConfigApplyReceipt{answering, kManagedId, 0, 2, std::nullopt};
        };
        QueuedApplies queued(debouncer, controllerApply);
        // From here on the lock reads as held, which sends the reapply to the queue instead of the
        // direct apply.
        neighbours.inFlight = &inFlight;
        neighbours.queued = &queued;

        std::optional<ApplyObservation> seen;
        // The outer optional says whether the reapply has returned, the inner one carries its
        // text. Empty means still running, while a value holding nullopt means success.
        std::optional<std::optional<QString>> answer;
        // Kept in a named variable because the coroutine reaches its captures through the lambda
        // object, which must live until the task has finished.
        const auto reapplying = [&]() -> QCoro::Task<void> {
            answer = co_await subscription->reapplyCurrentSubscription(
                [&seen](ApplyObservation o, const QString &) { seen = o; });
        };
        QCoro::Task<void> running = reapplying();

        // Also ends on an early answer, so a reapply that returns too soon fails at the next check
        // instead of using up the wait.
        ASSERT_TRUE(test::waitUntil([&] { return debouncer.isPending(FunctionTag::applyProfile) || answer; }));
        EXPECT_FALSE(answer) << "answered before the queued apply ran";
        clock->advance(Debouncer::kDefaultDelayMs);
        EXPECT_EQ(queuedRuns, 1);
        // Gives a premature answer the chance to arrive. The queued apply is running but still
        // awaits inFlight, so none may come.
        QCoreApplication::processEvents();
        EXPECT_FALSE(answer) << "answered while the apply in flight still held the queued one";

        inFlight.complete();
        ASSERT_TRUE(test::waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, std::nullopt);
        EXPECT_EQ(seen, observation);
        EXPECT_TRUE(neighbours.applies.isEmpty()) << "the reapply's own apply jumped the queue";
        // Both pointers lead to locals of this pass and have to be cleared before those go out of
        // scope.
        neighbours.inFlight = nullptr;
        neighbours.queued = nullptr;
    }
}

TEST_F(SubscriptionSession, DefaultRegionIsWrittenAndARefusalOnlyLogged)
{
    runTask(saveDefaultRegion(QStringLiteral("HK")));
    EXPECT_EQ(prefs.getString(QString::fromLatin1(kClientDefaultRegionPrefKey)), QStringLiteral("HK"));

    prefs.refuseWrites(true);
    // Returns normally although the write is refused: the caller learns nothing of it, the log has
    // the failure, and the earlier region stays.
    runTask(saveDefaultRegion(QStringLiteral("JP")));
    EXPECT_EQ(prefs.getString(QString::fromLatin1(kClientDefaultRegionPrefKey)), QStringLiteral("HK"));
    EXPECT_EQ(log.count(QStringLiteral("[secure-storage] saveDefaultRegion persist failed (region=\"JP\"): prefs flush "
                                       "returned false")),
              1);
}

} // namespace
} // namespace bw
