// The start-up session check, the fast restore and the user fetch against the
// stand-in service, run in-process and reached by name through the host map.

#include "account/account_refresh.h"
#include "account/auth_service.h"
#include "account/secure_storage.h"
#include "account/session_activation.h"
#include "account/session_hooks.h"
#include "api/api_client.h"
#include "api/api_deployment.h"
#include "api/dl_endpoint_resolver.h"
#include "api/session_fence.h"
#include "api/session_tokens.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "models/state/app_state_providers.h"
#include "service.h"
#include "shell/app_resume_step.h"
#include "shell/app_resume_step_observer.h"
#include "support/fake_app_lifecycle.h"
#include "system_proxy/proxy_conflict_detector.h"
#include "service_client.h"
#include "support/fake_clock.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/service_request_log.h"
#include "support/temp_app_root.h"
#include "stand_in_session_fixture.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace bw;
using bw::service::Service;
using bw::service::ServiceOptions;
using bw::test::FakeClock;
using bw::test::runTask;
using bw::test::ServiceClient;
using bw::test::waitUntil;

const QString kHost = test::kStandInApiHost;
const QString kDownHost = QStringLiteral("down.brindlewave.test");
const QString kUserInfo = QString::fromLatin1(kUserInfoPath);

// One session's worth of process-wide state, fresh for every case.
using Session = test::StandInSessionCore;

class AuthSessionTest : public test::StandInSessionTest<Session>
{
protected:
    // A name whose port answers nothing.
    QString extraHostMapEntries() const override
    {
        const quint16 closed = [] {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            return probe.serverPort();
        }();
        return u',' + kDownHost + QStringLiteral("=127.0.0.1:") + QString::number(closed);
    }

    // Signs the demo account in at the service and stores its tokens.
    void signInDemo()
    {
        const ApiEnvelope<Json> reply = runTask(apiClient().postJson(
            QStringLiteral("/client-api/v1/auth/login"),
            Json{{"email", "demo@brindlewave.test"}, {"password", "demo-pass-2026"}}, ApiPostOptions{false}));
        ASSERT_EQ(reply.code, 0) << reply.message.toStdString();
        ASSERT_TRUE(session->tokens.write(QString::fromLatin1(kAccessTokenKey),
                                          fromStd((*reply.data)["access_token"].get<std::string>())));
        ASSERT_TRUE(session->tokens.write(QString::fromLatin1(kRefreshTokenKey),
                                          fromStd((*reply.data)["refresh_token"].get<std::string>())));
    }

    qsizetype userInfoRequests() const { return test::serviceRequestLog(service->requestLogPath(), kUserInfo).size(); }

    std::optional<QString> cachedUser() const { return prefs.getString(QString::fromLatin1(kUserInfoKey)); }

    static UserInfo sampleUser()
    {
        UserInfo u;
        u.id = 7;
        u.email = QStringLiteral("cached@brindlewave.test");
        u.planName = QStringLiteral("标准套餐");
        u.planType = QStringLiteral("P");
        u.serviceClass = 3;
        u.hasBought = true;
        return u;
    }

    // Holds the reply to the user record on the fake clock until the test
    // moves it, so the test can act while the request waits.
    template <typename T>
    T whileUserInfoIsHeld(const std::function<QCoro::Task<T>()> &start, const std::function<void()> &meanwhile)
    {
        constexpr qint64 kHoldMs = 2345;
        script({{"path", kUserInfo.toStdString()}, {"action", "pass"}, {"delay_ms", kHoldMs}, {"times", 1}});
        std::optional<T> result;
        auto drive = [&]() -> QCoro::Task<> { result = co_await start(); };
        auto running = drive();
        // The rule fires when the request is in; its reply then waits on the clock.
        EXPECT_TRUE(waitUntil([&] {
            const Json rules = service->faults().toJson();
            return !rules.empty() && rules.back()["fired"].get<int>() >= 1;
        }));
        meanwhile();
        fakeClock.advance(kHoldMs);
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        return std::move(*result);
    }

};

TEST_F(AuthSessionTest, AValidStoredSessionAuthenticatesWithTheFreshUserCached)
{
    signInDemo();
    QList<AuthState> announced;
    auth().authStateStream().listen([&](const AuthState &s) { announced.append(s); });

    EXPECT_EQ(runTask(auth().init()), AuthInitResult::authenticated);
    EXPECT_EQ(announced, QList<AuthState>{AuthState::authenticated});
    ASSERT_TRUE(auth().currentUser().value());
    const UserInfo user = *auth().currentUser().value();
    EXPECT_EQ(user.email, QStringLiteral("demo@brindlewave.test"));
    EXPECT_EQ(planCodeOf(user), QStringLiteral("P"));
    EXPECT_FALSE(auth().registerUrls().isEmpty());
    EXPECT_EQ(AccountStatusGate::instance().reason(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return cachedUser().has_value(); }));
    EXPECT_EQ(fromJsonText<UserInfo>(*cachedUser()).value(), user);
    ASSERT_TRUE(waitUntil([&] { return prefs.getString(QString::fromLatin1(kRegisterUrlsKey)).has_value(); }));

    // The next start restores the same account from the cache alone.
    const qsizetype sent = userInfoRequests();
    session.emplace();
    signInDemo();
    QList<AuthState> silent;
    auth().authStateStream().listen([&](const AuthState &s) { silent.append(s); });
    EXPECT_TRUE(runTask(auth().restoreFromCache()));
    EXPECT_EQ(auth().authState().value(), AuthState::authenticated);
    EXPECT_TRUE(silent.isEmpty());
    EXPECT_EQ(auth().currentUser().value(), user);
    EXPECT_FALSE(auth().registerUrls().isEmpty());
    EXPECT_EQ(userInfoRequests(), sent);
}

TEST_F(AuthSessionTest, RefusalsRejectTheSessionAndOnlyDisabledKeepsItsTokens)
{
    struct Row
    {
        int code;
        bool voided;
        std::optional<BlockReason> reason;
    };
    // 401 comes back after the pipeline's own refresh and replay too.
    for (const Row &row : {Row{401, true, std::nullopt}, Row{1004, true, std::nullopt},
                           Row{1005, false, BlockReason::disabled}}) {
        SCOPED_TRACE(row.code);
        session.emplace();
        AccountStatusGate::instance().setUnavailableReason(std::nullopt);
        ASSERT_EQ(ServiceClient::plain(service->controlPort(), QStringLiteral("DELETE"), QStringLiteral("/faults")).status,
                  200);
        signInDemo();
        script({{"path", kUserInfo.toStdString()}, {"action", "code"}, {"code", row.code}, {"message", "refused"}});

        EXPECT_EQ(runTask(auth().init()), AuthInitResult::rejected);
        EXPECT_EQ(auth().authState().value(), AuthState::unauthenticated);
        EXPECT_EQ(fence().sessionPhase(),
                  row.voided ? priv::AuthSessionPhase::invalidated : priv::AuthSessionPhase::active);
        EXPECT_EQ(AccountStatusGate::instance().reason(), row.reason);
        EXPECT_EQ(auth().currentUser().value(), std::nullopt);
        if (!row.voided)
            EXPECT_TRUE(session->tokens.read(QString::fromLatin1(kAccessTokenKey)).has_value());
    }
}

TEST_F(AuthSessionTest, AnUnreadableUserRecordIsNeverAdopted)
{
    signInDemo();
    script({{"path", kUserInfo.toStdString()},
            {"action", "code"},
            {"code", 0},
            {"message", "ok"},
            {"data", {{"id", 1}, {"email", "demo@brindlewave.test"}}}});
    auto checked = [&]() -> QCoro::Task<QString> {
        try {
            co_await auth().init();
        } catch (const UserInfoUnreadable &e) {
            co_return e.toString();
        }
        co_return QString();
    };
    EXPECT_TRUE(runTask(checked()).contains(QStringLiteral("plan_name")));
    EXPECT_FALSE(runTask(auth().fetchUserInfo()));
    EXPECT_EQ(auth().authState().value(), AuthState::unknown);
    EXPECT_EQ(auth().currentUser().value(), std::nullopt);
    runTask(runSerializedPrefsWrite<void>([](PrefsWriteContext) -> QCoro::Task<> { co_return; }));
    EXPECT_FALSE(cachedUser().has_value());
}

TEST_F(AuthSessionTest, AnUnreachableServiceRestoresOnlyACachedUser)
{
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "with a cached user" : "without one");
        session.emplace();
        if (cached)
            ASSERT_TRUE(SecureStorage::saveUserInfo(toJson(sampleUser())));
        else
            ASSERT_TRUE(prefs.remove(QString::fromLatin1(kUserInfoKey)));
        ASSERT_TRUE(session->tokens.write(QString::fromLatin1(kAccessTokenKey), QStringLiteral("at_x")));
        ASSERT_TRUE(session->tokens.write(QString::fromLatin1(kRefreshTokenKey), QStringLiteral("rt_x")));
        apiClient().setWorkingDomain(kDownHost);

        EXPECT_EQ(runTask(auth().init()), AuthInitResult::networkError);
        EXPECT_EQ(auth().authState().value(), cached ? AuthState::authenticated : AuthState::unknown);
        EXPECT_EQ(auth().currentUser().value(), cached ? std::optional(sampleUser()) : std::nullopt);
        EXPECT_EQ(fence().sessionPhase(), priv::AuthSessionPhase::active);
    }
}

TEST_F(AuthSessionTest, WithoutTokensTheSessionIsVoidAndNothingIsAsked)
{
    const qsizetype sent = userInfoRequests();
    EXPECT_FALSE(runTask(auth().restoreFromCache()));
    EXPECT_EQ(runTask(auth().init()), AuthInitResult::noTokens);
    EXPECT_EQ(auth().authState().value(), AuthState::unauthenticated);
    EXPECT_EQ(fence().sessionPhase(), priv::AuthSessionPhase::invalidated);
    EXPECT_EQ(userInfoRequests(), sent);
}

TEST_F(AuthSessionTest, ASignOutDuringTheCheckSupersedesItAndWritesNothing)
{
    signInDemo();
    const qint64 g = fence().authGeneration();
    const AuthInitResult result = whileUserInfoIsHeld<AuthInitResult>([&] { return auth().init(); }, [&] {
        fence().invalidateAuthSession(QStringLiteral("teardown:logout"));
    });
    EXPECT_EQ(result, AuthInitResult::superseded);
    EXPECT_EQ(auth().authState().value(), AuthState::unknown);
    EXPECT_EQ(auth().currentUser().value(), std::nullopt);
    EXPECT_FALSE(cachedUser().has_value());
    EXPECT_TRUE(logged(QStringLiteral("[auth-gen] init 失败结果属于已作废会话(发起=") + QString::number(g)
                       + QStringLiteral(",现=") + QString::number(g + 1) + u')'));
}

TEST_F(AuthSessionTest, OneUserFetchPerGenerationAndNoneAdoptedAfterABump)
{
    signInDemo();
    ASSERT_TRUE(activateStoredSession(fence().authGeneration(), QStringLiteral("test")));
    const qsizetype before = userInfoRequests();
    bool first = false;
    bool second = false;
    auto both = [&]() -> QCoro::Task<> {
        auto a = auth().fetchUserInfo();
        auto b = auth().fetchUserInfo();
        first = co_await std::move(a);
        second = co_await std::move(b);
    };
    runTask(both());
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(userInfoRequests(), before + 1);

    // A new session at a new generation asks again.
    fence().bumpAuthGeneration(QStringLiteral("sign-in"));
    fence().setSessionPhase(priv::AuthSessionPhase::active);
    EXPECT_TRUE(runTask(auth().fetchUserInfo()));
    EXPECT_EQ(userInfoRequests(), before + 2);

    // A reply that lands after a sign-out leaves both the user and the cache.
    auth().setCurrentUser(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return cachedUser().has_value(); }));
    ASSERT_TRUE(prefs.remove(QString::fromLatin1(kUserInfoKey)));
    EXPECT_FALSE(whileUserInfoIsHeld<bool>([&] { return auth().fetchUserInfo(); }, [&] {
        fence().invalidateAuthSession(QStringLiteral("teardown:logout"));
    }));
    EXPECT_EQ(auth().currentUser().value(), std::nullopt);
    runTask(runSerializedPrefsWrite<void>([](PrefsWriteContext) -> QCoro::Task<> { co_return; }));
    EXPECT_FALSE(cachedUser().has_value());

    // Nor does a heartbeat of the voided session.
    auth().applyHeartbeatUserFields(Json{{"class", 0}});
    EXPECT_EQ(auth().currentUser().value(), std::nullopt);
    EXPECT_FALSE(runTask(auth().fetchUserInfo()));
    EXPECT_TRUE(logged(QStringLiteral("fetchUserInfo skipped: generation ")));
}

TEST_F(AuthSessionTest, TheAccountRefreshFetchesTheUserOfTheSession)
{
    AccountRefresh &refresh = AccountRefresh::instance();
    refresh.resetAccountRefresh();
    signInDemo();
    ASSERT_TRUE(activateStoredSession(fence().authGeneration(), QStringLiteral("test")));
    EXPECT_EQ(runTask(refresh.refresh(AccountRefreshReason::appResume)), (AccountRefreshResult{true, QString(), false}));
    ASSERT_TRUE(auth().currentUser().value());
    EXPECT_EQ(auth().currentUser().value()->email, QStringLiteral("demo@brindlewave.test"));
    // Until the subscription fetch exists, a purchase refresh cannot succeed.
    EXPECT_FALSE(runTask(refresh.refresh(AccountRefreshReason::purchaseSuccess, true, true)).ok);
    refresh.resetAccountRefresh();
}

// A return to the foreground while signed in refreshes the account with the
// reason appResume: the service hears from it when the last such refresh is
// older than a minute, not inside that minute; signed out the services still
// resume but the service hears nothing.
TEST_F(AuthSessionTest, AResumeRefreshesTheSignedInAccountOutsideItsFreshness)
{
    AccountRefresh &refresh = AccountRefresh::instance();
    refresh.resetAccountRefresh();
    signInDemo();
    ASSERT_EQ(runTask(auth().init()), AuthInitResult::authenticated);

    ProviderContainer container;
    container.set(networkDetectionProvider, NetworkDetectionState{true, std::nullopt});
    ProxyConflictDetector detector;
    AppResumeHooks hooks;
    hooks.signedIn = resumeSignedIn;
    hooks.refreshSession = startResumeSessionRefresh;
    int trackerResumes = 0;
    AppLifecycleTargets targets;
    targets.resumeLanClients = [&] { ++trackerResumes; };
    targets.runFollowUps = [&] { runAppResumeStep(container, detector, hooks); };
    targets.afterNextFrame = [](std::function<void()> run) { run(); };
    test::FakeAppLifecycle lifecycle(AppLifecycleState::hidden);
    AppLifecycleObserver observer(lifecycle, std::move(targets));
    const auto returnToTheForeground = [&] {
        lifecycle.set(AppLifecycleState::hidden);
        lifecycle.set(AppLifecycleState::resumed);
    };

    const qsizetype before = userInfoRequests();
    returnToTheForeground();
    ASSERT_TRUE(waitUntil([&] { return userInfoRequests() == before + 1 && !refresh.refreshing().value(); }));
    fakeClock.advance(AccountRefresh::kFreshMs - 1000);
    returnToTheForeground();
    EXPECT_FALSE(refresh.refreshing().value()) << "fresh enough: no run began";
    fakeClock.advance(1000);
    returnToTheForeground();
    ASSERT_TRUE(waitUntil([&] { return userInfoRequests() == before + 2 && !refresh.refreshing().value(); }));

    auth().setAuthState(AuthState::unauthenticated);
    fakeClock.advance(AccountRefresh::kFreshMs);
    returnToTheForeground();
    EXPECT_FALSE(refresh.refreshing().value());
    EXPECT_EQ(trackerResumes, 4);
    EXPECT_EQ(userInfoRequests(), before + 2);
    refresh.resetAccountRefresh();
}

TEST_F(AuthSessionTest, TheCacheWriteAndTheHeartbeatMergeFollowTheSession)
{
    const qint64 g = fence().authGeneration();
    ASSERT_TRUE(activateStoredSession(g, QStringLiteral("test")));
    auth().setCurrentUser(sampleUser());
    auth().applyHeartbeatUserFields(Json{{"class", 0}, {"has_bought", "true"}});
    ASSERT_EQ(auth().currentUser().value()->serviceClass, 0);
    EXPECT_EQ(AccountStatusGate::instance().reason(), BlockReason::planExpired);
    ASSERT_TRUE(waitUntil([&] { return cachedUser().has_value(); }));
    EXPECT_EQ(fromJsonText<UserInfo>(*cachedUser()).value(), *auth().currentUser().value());

    // A write whose session went while it queued writes nothing.
    ASSERT_TRUE(prefs.remove(QString::fromLatin1(kUserInfoKey)));
    OneShot<bool> hold;
    (void)runSerializedPrefsWrite<void>([hold](PrefsWriteContext) -> QCoro::Task<> { (void)co_await hold; });
    auth().persistUserInfoCache(toJson(sampleUser()), g);
    fence().invalidateAuthSession(QStringLiteral("teardown:logout"));
    hold.complete(true);
    runTask(runSerializedPrefsWrite<void>([](PrefsWriteContext) -> QCoro::Task<> { co_return; }));
    EXPECT_FALSE(cachedUser().has_value());
    EXPECT_TRUE(logged(QStringLiteral("跳过用户资料缓存写入(发起=")));

    // A refused write is only a warning.
    prefs.refuseWrites(true);
    fence().bumpAuthGeneration(QStringLiteral("sign-in"));
    fence().setSessionPhase(priv::AuthSessionPhase::active);
    auth().persistUserInfoCache(toJson(sampleUser()), fence().authGeneration());
    runTask(runSerializedPrefsWrite<void>([](PrefsWriteContext) -> QCoro::Task<> { co_return; }));
    EXPECT_TRUE(logged(QStringLiteral("用户资料缓存写入失败")));
    prefs.refuseWrites(false);
}

TEST_F(AuthSessionTest, CachedRegisterLinksReadOnlyFromAList)
{
    ASSERT_TRUE(SecureStorage::saveUserInfo(toJson(sampleUser())));
    const QList<std::pair<const char *, QString>> rows = {
        {"empty", QString()},
        {"not JSON", QStringLiteral("[{")},
        {"an object", QStringLiteral("{\"label\":\"官网\",\"url\":\"https://a.test\"}")},
        {"a list of texts", QStringLiteral("[\"https://a.test\"]")},
    };
    for (const auto &[name, stored] : rows) {
        SCOPED_TRACE(name);
        session.emplace();
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kRegisterUrlsKey), stored));
        ASSERT_TRUE(activateStoredSession(fence().authGeneration(), QStringLiteral("test")));
        runTask(auth().restoreCachedUser(fence().authGeneration()));
        EXPECT_TRUE(auth().registerUrls().isEmpty());
        EXPECT_EQ(auth().currentUser().value(), sampleUser());
    }

    session.emplace();
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kRegisterUrlsKey),
                                QStringLiteral("[{\"label\":\"官网\",\"url\":\"https://a.test\"},{\"url\":7}]")));
    ASSERT_TRUE(activateStoredSession(fence().authGeneration(), QStringLiteral("test")));
    runTask(auth().restoreCachedUser(fence().authGeneration()));
    EXPECT_EQ(auth().registerUrls(),
              (QList<RegisterUrl>{{QStringLiteral("官网"), QStringLiteral("https://a.test")}, {QString(), QString()}}));

    // Read under a generation that has gone: nothing is taken.
    session.emplace();
    const qint64 old = fence().authGeneration();
    fence().bumpAuthGeneration(QStringLiteral("sign-in"));
    runTask(auth().restoreCachedUser(old));
    EXPECT_EQ(auth().currentUser().value(), std::nullopt);
    EXPECT_TRUE(auth().registerUrls().isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("_restoreCachedUser 读盘期间代次已变")));
}

TEST_F(AuthSessionTest, StoredSessionsOpenOnlyAtTheirGenerationAndNeverReopen)
{
    const qint64 g = fence().authGeneration();
    EXPECT_FALSE(activateStoredSession(g - 1, QStringLiteral("init:stored-tokens")));
    EXPECT_TRUE(activateStoredSession(g, QStringLiteral("init:stored-tokens")));
    EXPECT_TRUE(activateStoredSession(g, QStringLiteral("fast-start:cache")));
    EXPECT_EQ(std::count_if(logs.begin(), logs.end(),
                            [](const Log &l) { return l.payload.contains(QStringLiteral("stored session active")); }),
              1);
    markSessionInactive(g, QStringLiteral("init:no-tokens"));
    EXPECT_EQ(fence().sessionPhase(), priv::AuthSessionPhase::invalidated);
    EXPECT_FALSE(activateStoredSession(g, QStringLiteral("init:stored-tokens")));
    EXPECT_TRUE(logged(QStringLiteral("stored session activation rejected (expected=") + QString::number(g)
                       + QStringLiteral(",current=") + QString::number(g)
                       + QStringLiteral(",phase=invalidated,reason=init:stored-tokens)")));
}

class FailingOnceStart final : public AccountSessionHooks
{
public:
    QCoro::Task<> initApiClient() override
    {
        ++starts;
        auto gate = release;
        co_await gate;
        if (starts == 1)
            throw std::runtime_error("no working domain");
    }
    int starts = 0;
    SettleSignal release;
};

TEST_F(AuthSessionTest, TheApiClientStartIsSharedAndAFailedOneIsRetried)
{
    SessionReadiness readiness;
    FailingOnceStart hooks;
    const ScopedOverride useReadiness(installedSessionReadiness(), &readiness);
    const ScopedOverride useHooks(installedAccountSessionHooks(), &hooks);

    int failed = 0;
    auto waiter = [&]() -> QCoro::Task<> {
        try {
            co_await ensureApiClientReady();
        } catch (const std::runtime_error &) {
            ++failed;
        }
    };
    auto a = waiter();
    auto b = waiter();
    hooks.release.complete();
    ASSERT_TRUE(waitUntil([&] { return failed == 2; }));
    EXPECT_EQ(hooks.starts, 1);

    hooks.release = SettleSignal();
    hooks.release.complete();
    runTask(ensureApiClientReady());
    runTask(ensureApiClientReady());
    EXPECT_EQ(hooks.starts, 2);

    apiClient().setWorkingDomain(QStringLiteral("PLACEHOLDER.brindlewave.test"));
    EXPECT_FALSE(hasRealApiHost());
    apiClient().setWorkingDomain(kHost);
    EXPECT_TRUE(hasRealApiHost());
}

TEST_F(AuthSessionTest, TheDownloadResolverLoadsItsStoredCatalogueOnce)
{
    ASSERT_FALSE(dlEndpointResolver().loaded());
    ASSERT_TRUE(prefs.setString(
        QString::fromLatin1(kDlCatalogKey),
        QStringLiteral("{\"version\":\"v3\",\"hosts\":[{\"host\":\"dl1.brindlewave.test\",\"tier\":1}]}")));
    runTask(waitForDlEndpointResolverLoad());
    EXPECT_TRUE(dlEndpointResolver().loaded());
    EXPECT_EQ(dlEndpointResolver().version(), QStringLiteral("v3"));
    ASSERT_EQ(dlEndpointResolver().hosts().size(), 1);

    // Loaded once: a later stored value is not read again.
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kDlCatalogKey), QStringLiteral("{\"version\":\"v4\",\"hosts\":[]}")));
    runTask(waitForDlEndpointResolverLoad());
    EXPECT_EQ(dlEndpointResolver().version(), QStringLiteral("v3"));
}

} // namespace
