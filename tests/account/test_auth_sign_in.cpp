// Sign-in, registration and the code operations against the stand-in
// service, run in-process, with the session lane driven on the fake clock.

#include "account/auth_service.h"
#include "account/secure_storage.h"
#include "account/subscription_wiring.h"
#include "api/api_client.h"
#include "api/api_deployment.h"
#include "api/session_fence.h"
#include "api/session_tokens.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/credential_store.h"
#include "platform/preferences.h"
#include "rules/internal_network_service.h"
#include "rules/proxy_chain_service.h"
#include "rules/user_rule.h"
#include "rules/user_rule_service.h"
#include "service.h"
#include "service_client.h"
#include "storage/vault/storage_key.h"
#include "support/fake_clock.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/service_request_log.h"
#include "support/temp_app_root.h"
#include "stand_in_session_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::service::Service;
using bw::service::ServiceOptions;
using bw::test::FakeClock;
using bw::test::runTask;
using bw::test::ServiceClient;
using bw::test::waitUntil;

const QString kSignInHost = test::kStandInApiHost;
const QString kSignInDemo = QStringLiteral("demo@brindlewave.test");
const QString kDemoPassword = QStringLiteral("demo-pass-2026");

using SignInFixtureSession = test::SignInSession;

class AuthSignInTest : public test::StandInSessionTest<SignInFixtureSession>
{
protected:
    QList<Json> sent(const char *path) const
    {
        return test::serviceRequestLog(service->requestLogPath(), QString::fromLatin1(path));
    }
    Json sentBody(const char *path) const
    {
        const QList<Json> lines = sent(path);
        return lines.isEmpty() ? Json() : Json::parse(lines.back()["body"].get<std::string>());
    }

    bool tokensStored() { return session->tokens.read(QString::fromLatin1(kAccessTokenKey)).has_value(); }

    // Runs the task while the lane is held by a teardown-like holder that
    // lets go after holdMs of fake time (never when holdMs is negative).
    template <typename T>
    T whileLaneHeld(qint64 holdMs, qint64 advanceMs, const std::function<QCoro::Task<T>()> &start)
    {
        LaneLink holder = fence().appendLaneLink();
        std::optional<T> result;
        auto drive = [&]() -> QCoro::Task<> { result = co_await start(); };
        auto running = drive();
        if (holdMs >= 0) {
            fakeClock.advance(holdMs);
            completeIfPending(holder);
        } else {
            fakeClock.advance(advanceMs);
        }
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
        completeIfPending(holder);
        return std::move(*result);
    }

};

TEST_F(AuthSignInTest, TheDemoAccountSignsInAndSwitchesTheAccountScope)
{
    // The previous sign-in's account left a rule behind: it is archived away.
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kLastLoginEmailKey), QStringLiteral("alice@example.com")));
    const QString aliceRules = encodeUserRules(
        {UserRule{1, QStringLiteral("a.example"), UserRuleMatch::suffix, UserRuleTarget::direct, true, 1, std::nullopt, 1}});
    ASSERT_TRUE(prefs.setString(kUserRulesKey, aliceRules));
    QList<AuthState> announced;
    auth().authStateStream().listen([&](const AuthState &s) { announced.append(s); });
    const qint64 before = fence().authGeneration();

    const ApiEnvelope<Json> reply = runTask(auth().login(kSignInDemo, kDemoPassword, nullptr, QString()));

    ASSERT_EQ(reply.code, 0) << reply.message.toStdString();
    EXPECT_EQ(announced, QList<AuthState>{AuthState::authenticated});
    EXPECT_EQ(fence().authGeneration(), before + 1);
    EXPECT_TRUE(fence().isSessionCurrent(before + 1));
    EXPECT_TRUE(tokensStored());
    EXPECT_TRUE(session->tokens.read(QString::fromLatin1(kRefreshTokenKey)).has_value());
    EXPECT_EQ(prefs.getString(QString::fromLatin1(kLastLoginEmailKey)), kSignInDemo);
    ASSERT_TRUE(auth().currentUser().value());
    EXPECT_EQ(auth().currentUser().value()->email, kSignInDemo);
    EXPECT_NE(prefs.getString(kUserRulesKey), aliceRules);
    // An empty two-step code is left out of the body altogether.
    const Json body = sentBody(kLoginPath);
    EXPECT_TRUE(body.contains("email"));
    EXPECT_FALSE(body.contains("ga_code"));
}

TEST_F(AuthSignInTest, TheSignedInAccountFetchesItsSubscriptionDocument)
{
    const SubscriptionEnvelope before = runTask(fetchClashConfigEnvelope());
    EXPECT_NE(before.code, 0);
    EXPECT_FALSE(before.data.has_value());

    ASSERT_EQ(runTask(auth().login(kSignInDemo, kDemoPassword)).code, 0);
    const SubscriptionEnvelope envelope = runTask(fetchClashConfigEnvelope());

    ASSERT_EQ(envelope.code, 0) << envelope.message.toStdString();
    ASSERT_TRUE(envelope.data.has_value());
    ASSERT_TRUE((*envelope.data)["config"].is_string());
    EXPECT_NE((*envelope.data)["config"].get<std::string>().find("proxies"), std::string::npos);
    EXPECT_TRUE(envelope.subscriptionRevision.has_value());
}

TEST_F(AuthSignInTest, ARegistrationWithTheMailedCodeSignsIn)
{
    const QString email = QStringLiteral("new.user@brindlewave.test");
    ASSERT_EQ(runTask(auth().sendVerifyCode(email)).code, 0);
    EXPECT_EQ(sentBody(kSendVerifyPath)["type"], "register");
    const auto code = ServiceClient::plain(service->controlPort(), QStringLiteral("GET"),
                                           QStringLiteral("/verify-code?email=") + email + QStringLiteral("&type=register"));
    ASSERT_EQ(code.status, 200);

    const ApiEnvelope<Json> reply = runTask(auth().registerAccount(
        email, fromStd(code.json["code"].get<std::string>()), QStringLiteral("DEMO2026"), QStringLiteral("secret-123")));

    ASSERT_EQ(reply.code, 0) << reply.message.toStdString();
    EXPECT_EQ(auth().authState().value(), AuthState::authenticated);
    EXPECT_TRUE(tokensStored());
    EXPECT_EQ(prefs.getString(QString::fromLatin1(kLastLoginEmailKey)), email);
    // A wrong code is the server's answer, unchanged, and opens nothing.
    const qint64 generation = fence().authGeneration();
    const ApiEnvelope<Json> wrong = runTask(
        auth().registerAccount(QStringLiteral("other@brindlewave.test"), QStringLiteral("000000"),
                               QStringLiteral("DEMO2026"), QStringLiteral("secret-123")));
    EXPECT_GT(wrong.code, 0);
    EXPECT_EQ(fence().authGeneration(), generation);
}

TEST_F(AuthSignInTest, ASuccessWithoutUsableTokensOpensNoSession)
{
    struct Row
    {
        const char *name;
        Json data; // null: the reply carries no data
        bool registration;
        QString text;
    };
    const QString loginText = QStringLiteral("登录未完成：服务器没有返回有效的登录凭据，请重试");
    const QString registerText = QStringLiteral("注册已完成,但本机会话未能建立。请直接用该邮箱登录。");
    const QList<Row> rows = {
        {"login without data", Json(), false, loginText},
        {"login with an empty token", Json{{"access_token", ""}, {"refresh_token", "r"}}, false, loginText},
        {"login without a refresh token", Json{{"access_token", "a"}}, false, loginText},
        {"register with a number for a token", Json{{"access_token", 1}, {"refresh_token", "r"}}, true, registerText},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Json rule = {{"path", row.registration ? kRegisterPath : kLoginPath}, {"action", "code"}, {"code", 0},
                     {"message", "ok"}, {"times", 1}};
        if (!row.data.is_null())
            rule["data"] = row.data;
        script(rule);
        const qint64 generation = fence().authGeneration();
        const ApiEnvelope<Json> reply =
            row.registration ? runTask(auth().registerAccount(kSignInDemo, QStringLiteral("1"), QString(), kDemoPassword))
                             : runTask(auth().login(kSignInDemo, kDemoPassword));
        EXPECT_EQ(reply.code, -1);
        EXPECT_EQ(reply.message, row.text);
        EXPECT_EQ(fence().authGeneration(), generation);
        EXPECT_FALSE(tokensStored());
        EXPECT_EQ(auth().authState().value(), AuthState::unknown);
        EXPECT_FALSE(prefs.getString(QString::fromLatin1(kLastLoginEmailKey)).has_value());
    }
}

TEST_F(AuthSignInTest, AStuckTeardownRefusesBeforeAnyRequest)
{
    auth().markTeardownStuck();
    const ApiEnvelope<Json> login = runTask(auth().login(kSignInDemo, kDemoPassword));
    EXPECT_EQ(login.code, -4);
    EXPECT_EQ(login.message, QStringLiteral("上一次退出尚未完全结束。请重启应用后再登录。"));
    const ApiEnvelope<Json> registration =
        runTask(auth().registerAccount(kSignInDemo, QStringLiteral("1"), QString(), kDemoPassword));
    EXPECT_EQ(registration.code, -4);
    EXPECT_TRUE(sent(kLoginPath).isEmpty());
    EXPECT_TRUE(sent(kRegisterPath).isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("**拒绝在同一进程建立新会话**")));
}

TEST_F(AuthSignInTest, ASignOutPastTheLaneBoundGivesUpWithNothingSent)
{
    const ApiEnvelope<Json> reply = whileLaneHeld<ApiEnvelope<Json>>(
        -1, kTeardownLaneWaitMs, [this] { return auth().login(kSignInDemo, kDemoPassword); });
    EXPECT_EQ(reply.code, -2);
    EXPECT_EQ(reply.message, QStringLiteral("上一个账号仍在退出,请稍后重试"));
    EXPECT_TRUE(sent(kLoginPath).isEmpty());
    EXPECT_TRUE(logged(QStringLiteral("等待 teardown 超过 5s")));
}

TEST_F(AuthSignInTest, OnlyALaneWaitAboveTheQuietBoundIsLogged)
{
    const QString line = QStringLiteral("等销毁车道排空用了 ");
    for (const qint64 wait : {150, 250}) {
        SCOPED_TRACE(wait);
        logs.clear();
        const bool open =
            whileLaneHeld<bool>(wait, 0, [this] { return auth().waitForTeardownLane(QStringLiteral("login")); });
        EXPECT_TRUE(open);
        EXPECT_EQ(logged(line), wait > kLaneWaitQuietMs);
    }
}

TEST_F(AuthSignInTest, ATeardownWhileTheUserLoadsTurnsTheSignInIntoMinusThree)
{
    constexpr qint64 kHoldMs = 2345;
    script({{"path", toStd(QString::fromLatin1(kUserInfoPath))}, {"action", "pass"}, {"delay_ms", kHoldMs},
            {"times", 1}});
    std::optional<ApiEnvelope<Json>> result;
    auto drive = [&]() -> QCoro::Task<> { result = co_await auth().login(kSignInDemo, kDemoPassword); };
    auto running = drive();
    ASSERT_TRUE(waitUntil([&] {
        const Json rules = service->faults().toJson();
        return !rules.empty() && rules.back()["fired"].get<int>() >= 1;
    }));
    // The sign-in released the lane before waiting, so the teardown runs now.
    SettleSignal torn = fence().runDestructiveTeardown(QString::fromLatin1(kTeardownSessionDestroy),
                                                       QStringLiteral("sign-out"), [](qint64) -> QCoro::Task<> { co_return; });
    fakeClock.advance(kHoldMs);
    ASSERT_TRUE(waitUntil([&] { return result.has_value() && torn.isSettled(); }));
    EXPECT_EQ(result->code, -3);
    EXPECT_EQ(result->message, QStringLiteral("账号状态已变化,请重新登录"));
    EXPECT_NE(auth().authState().value(), AuthState::authenticated);
    EXPECT_TRUE(logged(QStringLiteral("[auth] login: 代次在登录窗口内已变")));
}

TEST_F(AuthSignInTest, ThePasswordResetSendsTheMailedCode)
{
    ASSERT_EQ(runTask(auth().sendVerifyCode(kSignInDemo, QStringLiteral("reset"))).code, 0);
    const auto code = ServiceClient::plain(service->controlPort(), QStringLiteral("GET"),
                                           QStringLiteral("/verify-code?email=") + kSignInDemo + QStringLiteral("&type=reset"));
    ASSERT_EQ(code.status, 200);
    const ApiEnvelope<Json> reset = runTask(
        auth().resetPassword(kSignInDemo, fromStd(code.json["code"].get<std::string>()), QStringLiteral("fresh-pass-1")));
    ASSERT_EQ(reset.code, 0) << reset.message.toStdString();
    EXPECT_EQ(runTask(auth().login(kSignInDemo, QStringLiteral("fresh-pass-1"))).code, 0);
    EXPECT_EQ(fence().authGeneration(), 2);
}

} // namespace
