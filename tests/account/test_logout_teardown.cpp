// The sign-out and expired-session teardown over recording steps and the
// real token clear: its order and publication point, a hung step, a newer
// session taking over mid-way, and a clear that cannot be verified.

#include "account/auth_service.h"
#include "account/logout_teardown.h"
#include "account/secure_blob_store.h"
#include "account/secure_storage.h"
#include "api/session_fence.h"
#include "api/session_tokens.h"
#include "models/records/runtime_log_file.h"
#include "platform/credential_store.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "storage/storage_test_support.h"
#include "support/fake_clock.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace bw {
namespace {

const QString kAccess = QString::fromLatin1(kAccessTokenKey);
const QString kRefresh = QString::fromLatin1(kRefreshTokenKey);

// Records every step it is asked to run; a test can run something at a
// named step or make one take virtual time.
class RecordingSteps final : public LogoutTeardownSteps
{
public:
    // Points at the fixture's list, where the published states are recorded too, so steps and
    // publications form one sequence whose order can be compared. It must be set before the first
    // step runs.
    QStringList *ran = nullptr;
    bool running = false;
    // When false, clearAll() only records its name. When true it also runs the real storage wipe,
    // which the test of an unverifiable clear needs.
    bool realClearAll = false;
    // Compared with the whole recorded name, so the startup coordinator's step is matched only
    // together with its reason, as in startup-coordinator:logout.
    QString actAt;
    std::function<void()> act;
    // Has an effect only on steps that go through note(); the ones that return at once cannot be
    // slowed.
    QString slowAt;
    qint64 slowMs = 0;

    // Takes the name by value, since a reference parameter of a coroutine could dangle once it is
    // suspended. The name is recorded before the sleep, so a step in the list has begun but need
    // not have finished.
    QCoro::Task<> note(QString step)
    {
        ran->append(step);
        if (step == actAt && act)
            act();
        if (step == slowAt)
            co_await clock().sleep(slowMs);
    }
    void noteNow(const QString &step)
    {
        ran->append(step);
        if (step == actAt && act)
            act();
    }

    void resetRevisionCoordinator() override { noteNow(QStringLiteral("revision")); }
    void invalidateSubscriptionSession() override { noteNow(QStringLiteral("invalidate-subscription")); }
    void resetLoginFirst() override { noteNow(QStringLiteral("login-first")); }
    void resetShopData() override { noteNow(QStringLiteral("shop")); }
    void resetAccountRefresh() override { noteNow(QStringLiteral("account-refresh")); }
    void resetPurchaseIntent() override { noteNow(QStringLiteral("purchase-intent")); }
    void resetRunIntent() override { noteNow(QStringLiteral("run-intent")); }
    QCoro::Task<> disposeAllSupportHosts() override { return note(QStringLiteral("support-hosts")); }
    QCoro::Task<> resetSupportChatSession() override { return note(QStringLiteral("support-chat")); }
    bool proxyRunning() override { return running; }
    QCoro::Task<> stopProxy() override { return note(QStringLiteral("stop-proxy")); }
    void invalidateStartupCoordinator(const QString &reason) override
    {
        // The reason becomes part of the recorded name, which tells a sign-out from an expired
        // session in the list.
        noteNow(QStringLiteral("startup-coordinator:") + reason);
    }
    QCoro::Task<> clearSubscriptionState() override { return note(QStringLiteral("subscription-clear")); }
    QCoro::Task<> cleanupPlaintextResidue() override { return note(QStringLiteral("residue")); }
    QCoro::Task<> clearAll() override
    {
        // Recorded before the real wipe begins, so the name in the list says nothing about whether
        // the wipe succeeded.
        co_await note(QStringLiteral("clear-all"));
        if (realClearAll)
            co_await SecureStorage::clearAll();
    }
    void clearDelayTests() override { noteNow(QStringLiteral("delay-tests")); }
    void stopLatencyMonitor() override { noteNow(QStringLiteral("latency")); }
    void resetHomePage() override { noteNow(QStringLiteral("home-page")); }
    void resetLineHealthChecker() override { noteNow(QStringLiteral("line-check")); }
    void stopLanQuotaEnforcer() override { noteNow(QStringLiteral("lan-quota")); }
    void stopLanClientTracker() override { noteNow(QStringLiteral("lan-tracker")); }
    QCoro::Task<> stopTrafficRecorder() override { return note(QStringLiteral("traffic")); }
};

// auth.bin that the system will not let go of.
class UndeletableBlobStore final : public SecureBlobStore
{
protected:
    bool removeFile(const QString &) override { return false; }
};

// One process's session side: what a restart replaces.
struct Process
{
    SessionFence fence;
    AuthService auth;
    SessionTokenStore tokens;
    SessionTokenRestoreState restoreState;
    // The overrides come after the objects they point at and are therefore lifted first on
    // destruction. Preferences and the credential store are not in here: they belong to the
    // fixture, so their contents survive a restart made with process.emplace().
    ScopedOverride<SessionFence *> useFence{installedSessionFence(), &fence};
    ScopedOverride<AuthService *> useAuth{installedAuthService(), &auth};
    ScopedOverride<SessionTokenStore *> useTokens{installedSessionTokenStore(), &tokens};
    ScopedOverride<SessionTokenRestoreState *> useRestoreState{installedSessionTokenRestoreState(), &restoreState};
};

QString publication(AuthState state)
{
    return state == AuthState::unauthenticated ? QStringLiteral("published:unauthenticated")
                                               : QStringLiteral("published:other");
}

class LogoutTeardownTest : public ::testing::Test
{
protected:
    LogoutTeardownTest()
    {
        // The list is connected first and the listener last, after the session has been opened, so
        // the recorded publications are those of a teardown.
        steps.ran = &ran;
        signIn();
        process->auth.authStateStream().listen(
            [this](const AuthState &state) { ran.append(publication(state)); });
    }

    // An open session with both tokens stored.
    void signIn()
    {
        // A raised generation is what makes this a different session. The takeover test makes the
        // same two calls to put a new session in the place of the one being torn down.
        process->fence.bumpAuthGeneration(QStringLiteral("login-success"));
        process->fence.setSessionPhase(priv::AuthSessionPhase::active);
        ASSERT_TRUE(process->tokens.write(kAccess, QStringLiteral("acc-1")));
        ASSERT_TRUE(process->tokens.write(kRefresh, QStringLiteral("ref-1")));
    }

    void run(QCoro::Task<> task) { test::runTaskWithFakeClock(clock, std::move(task)); }
    void logout() { run(process->auth.logout()); }
    // One remaining token is enough, so a pair that was only half cleared still counts as stored.
    bool tokensStored() { return process->tokens.read(kAccess) || process->tokens.read(kRefresh); }
    // Counts every published state, including the ones named other, so an unexpected extra
    // publication shows up as well.
    int published() const { return int(ran.filter(QStringLiteral("published:")).size()); }

    test::TempAppRoot root;
    test::FakeClock clock;
    test::LogCapture log;
    test::MemoryPreferences prefs;
    test::MemoryCredentialStore store;
    QStringList ran;
    RecordingSteps steps;
    ScopedOverride<Clock *> useClock{installedClock(), &clock};
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    ScopedOverride<CredentialStore *> useStore{installedCredentialStore(), &store};
    ScopedOverride<LogoutTeardownSteps *> useSteps{installedLogoutTeardownSteps(), &steps};
    // Gives a rejected token the expired-session teardown to run, over the same recording steps as
    // a sign-out.
    ScopedOverride<TeardownBody> useBody{installedAuthExpiredTeardown(), authExpiredTeardownBody()};
    // Last among the members, so the process is built under the overrides above and destroyed
    // before they are lifted. It is optional so that emplace() can replace it, which is how a test
    // restarts.
    std::optional<Process> process{std::in_place};
};

TEST_F(LogoutTeardownTest, SignOutRunsItsStepsInOrderAndPublishesOnceTheTokensAreGone)
{
    for (bool running : {true, false}) {
        SCOPED_TRACE(running);
        ran.clear();
        steps.running = running;
        // The first round signs out the session opened by the constructor. Nothing is left of it
        // for the second round, which opens its own.
        if (!running)
            signIn();
        // Read after signIn(), which raises the generation itself. The sign-out must then add
        // exactly one.
        const qint64 before = process->fence.authGeneration();
        logout();
        QStringList expected = {"revision", "invalidate-subscription", "login-first", "shop", "account-refresh",
                                "purchase-intent", "run-intent", "support-hosts", "support-chat"};
        // The only step that depends on state: the list has 22 entries with a running proxy and 21
        // without.
        if (running)
            expected << QStringLiteral("stop-proxy");
        // The state is published in the middle of the list, so listeners do not wait for the
        // remaining cleanup. The token clear records no step of its own; tokensStored() below is
        // what checks it.
        expected << QStringList{"startup-coordinator:logout", "published:unauthenticated", "subscription-clear",
                                "residue", "clear-all", "delay-tests", "latency", "home-page", "line-check",
                                "lan-quota", "lan-tracker", "traffic"};
        EXPECT_EQ(ran, expected);
        EXPECT_FALSE(tokensStored());
        EXPECT_EQ(process->fence.authGeneration(), before + 1);
        EXPECT_EQ(process->fence.sessionPhase(), priv::AuthSessionPhase::invalidated);
        EXPECT_FALSE(process->auth.currentUser().value());
        EXPECT_FALSE(process->auth.teardownStuck());
    }
}

TEST_F(LogoutTeardownTest, AnExpiredSessionDuringASignOutJoinsIt)
{
    // One virtual second keeps the sign-out inside this step while the rejection arrives. It is
    // well under the six-second bound, so the step is not given up.
    steps.slowAt = QStringLiteral("support-hosts");
    steps.slowMs = 1000;
    // A QCoro task starts when it is called, so the sign-out has already run up to its first wait
    // by the time the token is rejected.
    auto signingOut = process->auth.logout();
    // The server rejects the token of the session being torn down.
    process->fence.onAuthRejected();
    run(std::move(signingOut));
    // The first step ran once and the state was published once, so the rejection did not start a
    // second teardown beside the first.
    EXPECT_EQ(ran.count(QStringLiteral("revision")), 1);
    EXPECT_EQ(published(), 1);
}

TEST_F(LogoutTeardownTest, AHungSupportChatResetIsLeftBehindAndBlocksTheNextSignIn)
{
    // The sleep is 7000 ms against a bound of 6000 ms: the teardown moves on at 6000, and the step
    // itself still has 1000 ms to go, which the end of the test supplies.
    steps.slowAt = QStringLiteral("support-hosts");
    steps.slowMs = 7000;
    const qint64 started = clock.monotonicMs();
    auto signingOut = process->auth.logout();
    std::optional<qint64> tookMs;
    // The lambda has no captures and gets everything as parameters, because those live in the
    // coroutine frame while captures would go with the temporary lambda. The time is read inside
    // it, at the moment the sign-out completes.
    run([](QCoro::Task<> t, test::FakeClock *c, qint64 from, std::optional<qint64> *took) -> QCoro::Task<> {
        co_await std::move(t);
        *took = c->monotonicMs() - from;
    }(std::move(signingOut), &clock, started, &tookMs));

    ASSERT_TRUE(tookMs);
    EXPECT_EQ(*tookMs, kDestructiveStepBoundMs);
    // One bound covers support-hosts and support-chat together, under a single label. As the first
    // hangs, the second has not begun when the bound is reached.
    EXPECT_EQ(log.count(QStringLiteral("[auth] destructive step \"reset-cs-session\" 超过 6s")), 1);
    // Giving up on one step does not end the teardown: it goes on to its last one.
    EXPECT_EQ(ran.last(), QStringLiteral("traffic"));
    EXPECT_FALSE(ran.contains(QStringLiteral("support-chat"))) << "the hung reset has not reached its second half";
    EXPECT_EQ(published(), 1);
    EXPECT_TRUE(process->auth.teardownStuck());

    // While the abandoned step is still out, a new sign-in is turned away with -4. Otherwise that
    // step could go on to reset the support chat of the new session.
    const ApiEnvelope<Json> next = test::runTask(process->auth.login(QStringLiteral("b@example.com"),
                                                                     QStringLiteral("pw")));
    EXPECT_EQ(next.code, -4);

    // The abandoned reset still runs to its end.
    clock.advance(1000);
    // With the extra second the clock has reached the 7000 ms at which the sleep ends, and the
    // second half of the reset follows.
    EXPECT_TRUE(test::waitUntil([&] { return ran.contains(QStringLiteral("support-chat")); }));
}

TEST_F(LogoutTeardownTest, ASessionThatTakesOverMidWayKeepsItsTokensAndState)
{
    // The second step of the sequence, ahead of everything that clears tokens or session data, so
    // all of those clears have to notice the takeover.
    steps.actAt = QStringLiteral("invalidate-subscription");
    // Opens a new session without writing tokens. The pair stored by the fixture stands for the
    // new session's, so finding it afterwards shows that the old teardown left it alone.
    steps.act = [this] {
        process->fence.bumpAuthGeneration(QStringLiteral("login-success"));
        process->fence.setSessionPhase(priv::AuthSessionPhase::active);
    };
    logout();
    EXPECT_TRUE(tokensStored());
    EXPECT_EQ(published(), 0);
    EXPECT_FALSE(ran.contains(QStringLiteral("subscription-clear")));
    EXPECT_FALSE(ran.contains(QStringLiteral("clear-all")));
    EXPECT_TRUE(ran.contains(QStringLiteral("traffic"))) << "stopping services still runs";
    // Each clear that was held back is logged under its own label. The closing quote is part of
    // the search, so a longer label would not match.
    for (const char *label : {"SecureStorage.clearTokens", "SubscriptionService.clear", "SecureStorage.clearAll"})
        EXPECT_GE(log.count(QStringLiteral("[auth] 跳过销毁步骤 \"") + QLatin1String(label) + u'"'), 1) << label;
    // A marker left here would make the next start ignore tokens that belong to the new session.
    EXPECT_FALSE(credentialWipePending());
}

TEST_F(LogoutTeardownTest, AnUnverifiableClearEndsSignedOutAndTheNextStartOpensNothing)
{
    struct Row
    {
        // Serves both as the trace name and as the intent expected in the checkpoint line of the
        // runtime log.
        const char *reason;
        bool expired;
        // The label under which the second try at clearing the tokens, made after clearAll(),
        // reports that it was not verified.
        const char *secondClear;
        const char *error;
    };
    const Row rows[] = {
        {"logout", false, "logout-post-clearAll",
         "[auth] logout finished without a durable credential clear; publishing unauthenticated fail-open"},
        {"auth-expired", true, "auth-expired-post-clearAll",
         "[auth] auth-expired cleanup finished without a durable credential clear; publishing unauthenticated "
         "fail-open"},
    };
    UndeletableBlobStore blobs;
    const ScopedOverride useBlobs(installedSecureBlobStore(), static_cast<SecureBlobStore *>(&blobs));
    steps.realClearAll = true;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reason);
        // A new process for each row, so that fence, service and token store carry nothing over
        // from the row before.
        process.emplace();
        ran.clear();
        signIn();
        // The fixture's listener was attached to the previous process's stream, so the new one
        // needs its own.
        process->auth.authStateStream().listen(
            [this](const AuthState &state) { ran.append(publication(state)); });
        // No fingerprint is known, so nothing can stand in for the blob.
        QFile blob(SecureBlobStore::authBlobPath());
        ASSERT_TRUE(ensurePrivateDir(QFileInfo(blob.fileName()).absolutePath()));
        ASSERT_TRUE(blob.open(QIODevice::WriteOnly));
        // Not a real sealed blob. What matters is that a file is there which the installed store
        // cannot remove.
        blob.write("sealed tokens");
        blob.close();
        // Set only after signIn() has stored the tokens. From here on the credential entries
        // cannot be changed either, so both halves of the clear fail.
        store.refuseWrites(true);
        // The teardown raises the generation by one, and the checkpoint line is expected to carry
        // the raised number.
        const qint64 generation = process->fence.authGeneration() + 1;

        if (row.expired) {
            // This path starts by itself and hands back no task, so the test waits for the
            // publication, which here is the last thing to happen.
            process->fence.onAuthRejected();
            ASSERT_TRUE(test::waitUntil([&] { return published() > 0; }));
        } else {
            logout();
        }

        // A normal sign-out publishes right after the startup coordinator's step. Here the
        // publication waits until the try after clearAll() has failed too, and then goes out
        // anyway, so the user is not left signed in.
        EXPECT_EQ(ran.indexOf(QStringLiteral("published:unauthenticated")), ran.size() - 1) << "published last";
        EXPECT_EQ(published(), 1);
        EXPECT_EQ(log.count(QStringLiteral("[auth] ") + QLatin1String(row.secondClear)
                            + QStringLiteral(": durable token clear was not verified")),
                  1);
        EXPECT_EQ(log.count(QLatin1String(row.error)), 1);
        const QByteArray runtimeLog = runtimeLogFile().readRuntimeLogBytes();
        EXPECT_TRUE(runtimeLog.contains(QStringLiteral("CHECKPOINT/auth/durable-clear-incomplete intent=%1 generation=%2")
                                            .arg(QLatin1String(row.reason))
                                            .arg(generation)
                                            .toUtf8()))
            << runtimeLog.toStdString();
        // The marker is what makes the next start refuse the tokens that could not be removed.
        EXPECT_TRUE(credentialWipePending());

        // The next start finds the tokens the clear left and does not use them.
        process.emplace();
        // Shows that the token is still there, so the noTokens result on the next line comes from
        // the marker and not from an empty store.
        EXPECT_TRUE(process->tokens.read(kAccess));
        EXPECT_EQ(test::runTask(process->auth.init()), AuthInitResult::noTokens);
        EXPECT_TRUE(credentialWipePending()) << "still not verified";

        // Once a clear goes through, the marker goes with it.
        store.refuseWrites(false);
        // Removed directly, because the installed blob store still refuses to delete it.
        ASSERT_TRUE(QFile::remove(SecureBlobStore::authBlobPath()));
        // Asking for the tokens also tries the pending clear again. With writes accepted and the
        // blob gone it can be verified, which lifts the marker.
        EXPECT_FALSE(test::runTask(hasSessionTokens()));
        EXPECT_FALSE(credentialWipePending());
        EXPECT_FALSE(tokensStored());
    }
}

TEST_F(LogoutTeardownTest, ANewSignInsTokensLiftThePendingWipe)
{
    // Sets the marker alone, as a failed clear would leave it. If it outlived the new sign-in, the
    // next start would treat the fresh tokens as absent.
    ASSERT_TRUE(markCredentialWipePending());
    test::runTask(process->auth.applyLoginTokens(Json{{"access_token", "acc-2"}, {"refresh_token", "ref-2"}}));
    EXPECT_FALSE(credentialWipePending());
    EXPECT_TRUE(test::runTask(hasSessionTokens()));
}

} // namespace
} // namespace bw
