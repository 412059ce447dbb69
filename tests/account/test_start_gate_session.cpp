// The start gate's session steps over the real session (the stand-in service
// where a request is or is not sent): the rescue resume and its marker
// files, the fast start and the check that follows it, the sign-in handler's
// bounded apply, the stored profile's freshness, and the reaction to the
// signed-out state.

#include "account/auth_service.h"
#include "account/login_first.h"
#include "account/secure_storage.h"
#include "account/start_gate_notices.h"
#include "account/start_gate_session.h"
#include "account/user_info.h"
#include "api/session_fence.h"
#include "config/subscription_service.h"
#include "api/session_tokens.h"
#include "models/state/app_state_providers.h"
#include "models/state/global_state.h"
#include "platform/json.h"
#include "shell/app_shell_host.h"
#include "shell/local_rescue_marker.h"
#include "shell/start_gate_phases.h"
#include "stand_in_session_fixture.h"
#include "storage/vault/profile_files.h"
#include "support/memory_profile_store.h"
#include "support/service_request_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace bw {
namespace {

using priv::Screen;
using test::runTask;
using test::runTaskWithFakeClock;

using GateFixtureSession = test::StandInSessionCore;

// The real session with its neighbours scripted: every neighbour call is
// recorded, the stored profile and its apply are answered by the test.
class ScriptedSession final : public StartGateSession
{
public:
    QStringList calls;
    bool storedProfile = false;
    bool applyAnswer = true;
    qint64 applyTakesMs = 0;
    bool rescueAnswer = true;
    QList<int> rescueAttempts;
    QString throwAt;

    void record(const QString &name)
    {
        calls << name;
        if (name == throwAt)
            throw std::runtime_error("scripted failure");
    }

    QCoro::Task<> ensureApiClientReady() override
    {
        record(QStringLiteral("api-ready"));
        co_return;
    }
    QCoro::Task<bool> hasStoredProfile() override { co_return storedProfile; }
    QCoro::Task<bool> applyStoredProfile(bool apply) override
    {
        record(apply ? QStringLiteral("apply-now") : QStringLiteral("select"));
        if (applyTakesMs > 0)
            co_await clock().sleep(applyTakesMs);
        co_return applyAnswer;
    }
    QCoro::Task<std::optional<QString>> refreshSubscription() override
    {
        record(QStringLiteral("refresh"));
        co_return std::nullopt;
    }
    QCoro::Task<bool> runLocalRescue(int attempt) override
    {
        rescueAttempts << attempt;
        co_return rescueAnswer;
    }
    void startRevisionCoordinator() override { record(QStringLiteral("heartbeat")); }
    void startUpdateRefreshCoordinator() override { record(QStringLiteral("updates")); }
    void startAppMessages() override { record(QStringLiteral("messages")); }
    QCoro::Task<> bootFailoverStack() override
    {
        record(QStringLiteral("failover"));
        co_return;
    }
    void startLanClientTracker() override { record(QStringLiteral("lan-tracker")); }
    void startLoginFirstAttempt() override { record(QStringLiteral("login-first")); }

    void resetRevisionCoordinatorForLogout() override { record(QStringLiteral("reset-revision")); }
    void stopUpdateRefreshCoordinator() override { record(QStringLiteral("UpdateRefreshCoordinator.stop")); }
    void resetRegionFailover() override { record(QStringLiteral("reset-region")); }
    void resetSmartSelection() override { record(QStringLiteral("reset-smart")); }
    void stopLatencyMonitor() override { record(QStringLiteral("CurrentProxyLatencyMonitor.stop")); }
    void resetLineHealthCheck() override { record(QStringLiteral("reset-line-health")); }
    void resetFailoverPolicyRefresh() override { record(QStringLiteral("reset-policy")); }
    void resetCoreRecovery() override { record(QStringLiteral("CoreRecoveryManager.reset")); }
    void stopAppMessages() override { record(QStringLiteral("AppMessageCoordinator.stop")); }
    void closeRoutesAboveFirst() override
    {
        record(QStringLiteral("navigator"));
        StartGateSession::closeRoutesAboveFirst();
    }
    void clearProxyUiStateForLogout() override
    {
        record(QStringLiteral("clearProxyUiStateForLogout"));
        StartGateSession::clearProxyUiStateForLogout();
    }

    bool startedAnyService() const
    {
        for (const char *name : {"heartbeat", "updates", "messages", "failover", "lan-tracker", "refresh"})
            if (calls.contains(QLatin1String(name)))
                return true;
        return false;
    }
};

class StartGateSessionTest : public test::StandInSessionTest<GateFixtureSession>
{
protected:
    void SetUp() override
    {
        test::StandInSessionTest<GateFixtureSession>::SetUp();
        useSession.emplace(installedStartGateSession(), &gateSession);
        useHooks.emplace(installedStartGateHooks(), &gateSession);
        useContainer.emplace(installedRootContainer(), &container);
        gate = std::make_unique<StartGate>();
    }

    void TearDown() override
    {
        gate.reset();
        useContainer.reset();
        useHooks.reset();
        useSession.reset();
        test::StandInSessionTest<GateFixtureSession>::TearDown();
    }

    // Signs the demo account in at the service and stores its tokens and,
    // when given, a cached user record.
    void storeDemoSession(const std::optional<Json> &cachedUser)
    {
        const ApiEnvelope<Json> reply = runTask(apiClient().postJson(
            QString::fromLatin1(kLoginPath),
            Json{{"email", "demo@brindlewave.test"}, {"password", "demo-pass-2026"}}, ApiPostOptions{false}));
        ASSERT_EQ(reply.code, 0) << reply.message.toStdString();
        ASSERT_TRUE(session->tokens.write(QString::fromLatin1(kAccessTokenKey),
                                          fromStd((*reply.data)["access_token"].get<std::string>())));
        ASSERT_TRUE(session->tokens.write(QString::fromLatin1(kRefreshTokenKey),
                                          fromStd((*reply.data)["refresh_token"].get<std::string>())));
        if (cachedUser)
            ASSERT_TRUE(SecureStorage::saveUserInfo(*cachedUser));
    }

    static Json cachedUser(const char *status)
    {
        UserInfo user;
        user.id = 7;
        user.email = QStringLiteral("demo@brindlewave.test");
        user.accountStatus = QString::fromLatin1(status);
        return toJson(user);
    }

    qsizetype userInfoRequests() const
    {
        return test::serviceRequestLog(service->requestLogPath(), QString::fromLatin1(kUserInfoPath)).size();
    }

    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static LocalRescueMarker marker(const char *phase, int attempt, qint64 startedAtMs)
    {
        return LocalRescueMarker{kLocalRescueSchemaVersion, QString::fromLatin1(phase), attempt, startedAtMs,
                                 std::nullopt};
    }

    bool checkRescue() { return runTask(gateSession.checkLocalRescueSidecar(gate.get())); }
    Screen phase() const { return gate->state().phase; }

    ScriptedSession gateSession;
    ProviderContainer container;
    std::unique_ptr<StartGate> gate;

private:
    std::optional<ScopedOverride<StartGateSession *>> useSession;
    std::optional<ScopedOverride<StartGateHooks *>> useHooks;
    std::optional<ScopedOverride<ProviderContainer *>> useContainer;
};

TEST_F(StartGateSessionTest, TheRescueResumeFollowsBothMarkerFiles)
{
    const QString pending = localRescuePendingPath();
    const QString sidecar = localRescueCompletedPath();

    // A completed sidecar of the pending rescue: both go, nothing is wiped again.
    ASSERT_TRUE(writeLocalRescueMarker(pending, marker("cleaning", 1, 500)));
    ASSERT_TRUE(writeLocalRescueMarker(sidecar, marker("completed", 1, 500)));
    EXPECT_FALSE(checkRescue());
    EXPECT_FALSE(QFileInfo::exists(pending));
    EXPECT_FALSE(QFileInfo::exists(sidecar));
    EXPECT_TRUE(gateSession.rescueAttempts.isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("rescue done, NO re-wipe")));

    // Two resumes did not finish: the marker goes and the error screen says so.
    ASSERT_TRUE(writeLocalRescueMarker(pending, marker("cleaning", 2, 600)));
    EXPECT_TRUE(checkRescue());
    EXPECT_FALSE(QFileInfo::exists(pending));
    EXPECT_TRUE(gateSession.rescueAttempts.isEmpty());
    EXPECT_EQ(phase(), Screen::error);
    EXPECT_EQ(gate->state().errorMessage, startGateRescueExhaustedText());
    EXPECT_FALSE(gate->state().offerLocalReset);

    // A stale sidecar goes; the interrupted rescue runs again, one attempt on,
    // with the auth listener in place; a marker that cannot be written ends
    // on the local-data error.
    ASSERT_TRUE(writeLocalRescueMarker(pending, marker("cleaning", 0, 700)));
    ASSERT_TRUE(writeLocalRescueMarker(sidecar, marker("completed", 0, 650)));
    gateSession.rescueAnswer = false;
    EXPECT_TRUE(checkRescue());
    EXPECT_FALSE(QFileInfo::exists(sidecar));
    EXPECT_EQ(gateSession.rescueAttempts, QList<int>{1});
    EXPECT_TRUE(gate->authSubscription.has_value());
    EXPECT_EQ(gate->state().errorMessage, startGateLocalDataNotWritableText());
    EXPECT_EQ(gate->state().errorKind, LocalRescueHelpReason::localDataWriteFailure);
    EXPECT_TRUE(gate->state().offerLocalReset);

    // A rescue that ran makes the API client ready again.
    gateSession.rescueAnswer = true;
    gateSession.calls.clear();
    EXPECT_TRUE(checkRescue());
    EXPECT_EQ(gateSession.rescueAttempts.last(), 1);
    EXPECT_TRUE(gateSession.calls.contains(QStringLiteral("api-ready")));
}

TEST_F(StartGateSessionTest, AnUnreadableMarkerIsDeletedAndTheStartGoesOn)
{
    const QString pending = localRescuePendingPath();
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *warning;
    };
    const Case cases[] = {
        {"20,000 bytes", QByteArray(20000, ' '), "file too large (20000B > 16384B)"},
        {"another schema", R"({"schemaVersion":2,"phase":"cleaning","attempt":0,"startedAtMs":5})",
         "schemaVersion mismatch: 2"},
        {"attempt out of range", R"({"schemaVersion":1,"phase":"cleaning","attempt":3,"startedAtMs":5})",
         "attempt out of range: 3 (must be 0..2)"},
        {"not an object", "[1,2]", "non-object JSON (array)"},
        {"blank", " \n", "empty marker file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        writeFile(pending, c.bytes);
        EXPECT_FALSE(checkRescue());
        EXPECT_FALSE(QFileInfo::exists(pending));
        EXPECT_TRUE(logged(QString::fromUtf8(c.warning)));
    }
    EXPECT_TRUE(gateSession.rescueAttempts.isEmpty());
    EXPECT_EQ(phase(), Screen::splash);
}

TEST_F(StartGateSessionTest, ACachedDisabledUserShowsTheDisabledPhaseWithoutARequest)
{
    storeDemoSession(cachedUser("disabled"));
    const qsizetype before = userInfoRequests();
    EXPECT_TRUE(runTask(gateSession.checkAccountDisabledAtStart(gate.get())));
    EXPECT_EQ(phase(), Screen::disabled);
    EXPECT_EQ(userInfoRequests(), before);
    EXPECT_FALSE(gateSession.startedAnyService());
}

TEST_F(StartGateSessionTest, TheFastStartNeedsTokensACachedUserAndTheStoredProfile)
{
    // Each step adds what the one before lacked; none is enough alone.
    const auto fastStart = [&] { return runTask(gateSession.checkAccountDisabledAtStart(gate.get())); };
    ASSERT_TRUE(SecureStorage::saveUserInfo(cachedUser("active")));
    EXPECT_FALSE(fastStart()) << "no tokens";
    (void)prefs.remove(QString::fromLatin1(kUserInfoKey));
    storeDemoSession(std::nullopt);
    EXPECT_FALSE(fastStart()) << "no cached user";
    ASSERT_TRUE(SecureStorage::saveUserInfo(cachedUser("active")));
    EXPECT_FALSE(fastStart()) << "no stored profile";
    gateSession.storedProfile = true;
    gateSession.applyAnswer = false;
    EXPECT_FALSE(fastStart()) << "the stored profile was not selected";
    EXPECT_EQ(phase(), Screen::splash);
    EXPECT_FALSE(gateSession.startedAnyService());
}

TEST_F(StartGateSessionTest, AFastStartThatTheServiceRefusesStartsNoServices)
{
    storeDemoSession(cachedUser("active"));
    gateSession.storedProfile = true;
    gateSession.attachAuthStateListener(gate.get());
    script({{"path", kUserInfoPath}, {"action", "code"}, {"code", 401}, {"message", "refused"}});

    EXPECT_TRUE(runTask(gateSession.checkAccountDisabledAtStart(gate.get())));
    // The background check runs on from the fast start; the 401 ends it.
    ASSERT_TRUE(test::waitUntil([&] { return auth().authState().value() == AuthState::unauthenticated; }));
    EXPECT_FALSE(gateSession.startedAnyService()) << gateSession.calls.join(u',').toStdString();
    EXPECT_EQ(phase(), Screen::login);
}

TEST_F(StartGateSessionTest, AFastStartThatTheServiceConfirmsStartsTheAccountServices)
{
    storeDemoSession(cachedUser("active"));
    gateSession.storedProfile = true;
    gateSession.attachAuthStateListener(gate.get());

    EXPECT_TRUE(runTask(gateSession.checkAccountDisabledAtStart(gate.get())));
    EXPECT_EQ(phase(), Screen::home);
    ASSERT_TRUE(test::waitUntil([&] { return gateSession.calls.contains(QStringLiteral("refresh")); }));
    EXPECT_EQ(auth().authState().value(), AuthState::authenticated);
    const QStringList started = gateSession.calls.filter(
        QRegularExpression(QStringLiteral("^(heartbeat|updates|messages|failover|refresh)$")));
    EXPECT_EQ(started, (QStringList{QStringLiteral("heartbeat"), QStringLiteral("updates"),
                                    QStringLiteral("messages"), QStringLiteral("failover"),
                                    QStringLiteral("refresh")}));
}

TEST_F(StartGateSessionTest, ASlowApplyAfterSignInHoldsTheGateForAtMostOneAndAHalfSeconds)
{
    gateSession.storedProfile = true;
    gateSession.applyTakesMs = 3000;
    std::optional<qint64> enteredHomeAt;
    QObject::connect(gate.get(), &StartGate::changed, [&] {
        if (!enteredHomeAt && gate->state().phase == Screen::home)
            enteredHomeAt = fakeClock.nowMs();
    });
    const qint64 start = fakeClock.nowMs();
    runTaskWithFakeClock(fakeClock, gateSession.ensureManagedProfileAfterLogin(gate.get()));
    ASSERT_TRUE(enteredHomeAt);
    EXPECT_EQ(*enteredHomeAt - start, kManagedProfileApplyBoundMs);
    EXPECT_TRUE(logged(QStringLiteral(
        "[login] ensureManagedProfileSelected timed out @1.5s; entering home, apply continues in background")));
    EXPECT_TRUE(gateSession.calls.contains(QStringLiteral("apply-now")));
    EXPECT_TRUE(gateSession.calls.contains(QStringLiteral("lan-tracker")));
    // The apply itself ran to its end meanwhile.
    runTaskWithFakeClock(fakeClock, fakeClock.sleep(2000));
}

TEST_F(StartGateSessionTest, AfterSignInTheGateGoesWhereTheAccountsStateLeadsIt)
{
    struct Case
    {
        const char *name;
        bool justRegistered;
        bool stored;
        bool applied;
        Screen phase;
        bool loginFirst;
    };
    for (const Case &c : {Case{"just registered", true, true, true, Screen::fakeSignIn, false},
                          Case{"stored profile applied", false, true, true, Screen::home, false},
                          Case{"stored profile file gone", false, true, false, Screen::configLoading, true},
                          Case{"no stored profile", false, false, false, Screen::splash, true}}) {
        SCOPED_TRACE(c.name);
        gate = std::make_unique<StartGate>();
        gateSession.calls.clear();
        if (c.justRegistered)
            ASSERT_TRUE(prefs.setBool(QString::fromLatin1(kJustRegisteredKey), true));
        gateSession.storedProfile = c.stored;
        gateSession.applyAnswer = c.applied;
        runTaskWithFakeClock(fakeClock, gateSession.ensureManagedProfileAfterLogin(gate.get()));
        EXPECT_EQ(phase(), c.phase);
        EXPECT_FALSE(prefs.getBool(QString::fromLatin1(kJustRegisteredKey)).has_value());
        EXPECT_EQ(gateSession.calls.contains(QStringLiteral("login-first")), c.loginFirst);
        runTaskWithFakeClock(fakeClock, fakeClock.sleep(kWarmSupportDelayMs));
    }
}

TEST_F(StartGateSessionTest, TheGateFollowsTheLoginFirstAttemptItStarted)
{
    LoginFirstOrchestrator orchestrator;
    const ScopedOverride useOrchestrator(installedLoginFirstOrchestrator(), &orchestrator);
    gateSession.startLoginFirstFromGate(gate.get());
    EXPECT_TRUE(gateSession.calls.contains(QStringLiteral("login-first")));

    const auto publish = [&](LoginFirstPhase phase, std::optional<SubscriptionFetchResult> outcome = std::nullopt) {
        orchestrator.state().set(LoginFirstState{phase, std::move(outcome)});
    };
    publish(LoginFirstPhase::attempting);
    EXPECT_EQ(phase(), Screen::configLoading);
    publish(LoginFirstPhase::preparing);
    EXPECT_EQ(phase(), Screen::preparing);
    publish(LoginFirstPhase::hardCapWaiting);
    EXPECT_EQ(phase(), Screen::hardCapWaiting);
    publish(LoginFirstPhase::finished, loginFirstFriendlyFailure(QStringLiteral("配置加载失败,请重试")));
    EXPECT_EQ(phase(), Screen::error);
    EXPECT_EQ(gate->state().retryKind, priv::ErrorRetryMode::loginFirstRetry);
    EXPECT_EQ(gate->state().errorMessage, loginFirstFailureText(QStringLiteral("配置加载失败,请重试")));
    // The manual retry's attempt is followed too.
    publish(LoginFirstPhase::attempting);
    publish(LoginFirstPhase::finished, SubscriptionFetchResult{});
    EXPECT_EQ(phase(), Screen::home);
    runTaskWithFakeClock(fakeClock, fakeClock.sleep(kPostHomePopupDelayMs + 10));
}

TEST_F(StartGateSessionTest, TheStoredProfileIsRefreshedOnlyWhenADayOld)
{
    struct Case
    {
        const char *name;
        std::optional<qint64> refreshedHoursAgo;
        bool fileThere;
        bool selected;
        bool refreshed;
    };
    const qint64 profileId = 41;
    test::MemoryProfileStore store;
    for (const Case &c : {Case{"23 h", 23, true, true, false}, Case{"25 h", 25, true, true, true},
                          Case{"never refreshed", std::nullopt, true, false, true},
                          Case{"file gone", 1, false, false, true}}) {
        SCOPED_TRACE(c.name);
        gateSession.calls.clear();
        ASSERT_TRUE(prefs.setInt(QStringLiteral("client_profile_id"), profileId));
        if (c.refreshedHoursAgo)
            ASSERT_TRUE(prefs.setInt(QStringLiteral("client_last_config_refresh"),
                                     fakeClock.nowMs() - *c.refreshedHoursAgo * 3600 * 1000));
        else
            (void)prefs.remove(QStringLiteral("client_last_config_refresh"));
        QFile::remove(profileBinPath(profileId));
        if (c.fileThere)
            writeFile(profileBinPath(profileId), "sealed");
        SubscriptionService subscription(container, store);
        const ScopedOverride useSubscription(installedSubscriptionService(), &subscription);
        runTask(gateSession.ensureStoredProfileFresh());
        EXPECT_EQ(gateSession.calls.contains(QStringLiteral("select")), c.selected);
        EXPECT_EQ(gateSession.calls.contains(QStringLiteral("refresh")), c.refreshed);
    }
}

// A navigator as the root view has it: a stack view whose first route is the
// gate, answering popToFirst.
std::unique_ptr<QObject> makeNavigator(QQmlEngine &engine)
{
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls
        StackView {
            width: 100; height: 100
            property Component route: Component { Item {} }
            initialItem: Item { objectName: "gate" }
            function popToFirst() { pop(null, StackView.Immediate); return depth }
            // A page and a dialog above the gate.
            Component.onCompleted: {
                push(route, {}, StackView.Immediate)
                push(route, {}, StackView.Immediate)
            }
        })",
                      QUrl());
    std::unique_ptr<QObject> navigator(component.create());
    EXPECT_TRUE(navigator) << component.errorString().toStdString();
    return navigator;
}

TEST_F(StartGateSessionTest, SigningOutClosesWhatLiesAboveTheGateAndShowsTheLogin)
{
    QQmlEngine engine;
    const std::unique_ptr<QObject> navigator = makeNavigator(engine);
    ASSERT_EQ(navigator->property("depth").toInt(), 3);
    globalState().setNavigator(navigator.get());
    container.set(groupsProvider, QList<Group>{Group{}});
    gate->update([](StartGateState &s) { s.phase = Screen::home; });
    gateSession.attachAuthStateListener(gate.get());

    for (const AuthState state : {AuthState::authenticated, AuthState::unknown}) {
        auth().setAuthState(state);
        EXPECT_EQ(phase(), Screen::home);
        EXPECT_TRUE(gateSession.calls.isEmpty());
    }

    // A failing step is logged and the steps after it still run.
    gateSession.throwAt = QStringLiteral("CoreRecoveryManager.reset");
    auth().setAuthState(AuthState::unauthenticated);
    EXPECT_EQ(phase(), Screen::login);
    EXPECT_EQ(navigator->property("depth").toInt(), 1);
    EXPECT_TRUE(container.read(groupsProvider).isEmpty());
    EXPECT_EQ(gateSession.calls,
              (QStringList{"reset-revision", "UpdateRefreshCoordinator.stop", "reset-region", "reset-smart",
                           "CurrentProxyLatencyMonitor.stop", "reset-line-health", "reset-policy",
                           "CoreRecoveryManager.reset", "AppMessageCoordinator.stop", "navigator",
                           "clearProxyUiStateForLogout"}));
    EXPECT_TRUE(logged(QStringLiteral("[auth-listener] CoreRecoveryManager.reset threw: ")));
    globalState().setNavigator(nullptr);

    // A gate that went away reacts no more.
    gateSession.calls.clear();
    gate->dispose();
    auth().setAuthState(AuthState::unauthenticated);
    EXPECT_TRUE(gateSession.calls.isEmpty());
}

} // namespace
} // namespace bw
