// The registration and password-reset pages' models against the stand-in
// service, run in-process: the send button's count-down on the fake clock,
// the field checks, the just-registered flag and the reset hand-back.

#include "account/auth_service.h"
#include "account/login_page_model.h"
#include "account/verify_code_pages.h"
#include "api/api_client.h"
#include "api/session_fence.h"
#include "api/session_tokens.h"
#include "rules/internal_network_service.h"
#include "rules/proxy_chain_service.h"
#include "rules/user_rule_service.h"
#include "service_client.h"
#include "shell/start_gate.h"
#include "stand_in_session_fixture.h"
#include "support/run_task.h"
#include "support/service_request_log.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTaskWithFakeClock;
using bw::test::ServiceClient;

// Runs the page models' coroutines to their end on a fake clock while a local service answers the
// requests. A test fills in fields, runs a send or submit and reads the model's error texts and
// states. What reached the service is checked from the other side: its control port gives out the
// mailed code, and its request log gives the number of sends. Single replies can be scripted to
// refuse or to delay, and notices go to a recording hook.
const QString kCodeDemo = QStringLiteral("demo@brindlewave.test");

using CodeFixtureSession = test::SignInSession;

class NoticeHooks final : public SignInPageHooks
{
public:
    // Keeps just the text, in order of arrival; the action state is dropped.
    void showNotice(const QString &text, std::optional<MessageActionState>) override { notices.append(text); }
    QStringList notices;
};

class VerifyCodePagesTest : public test::StandInSessionTest<CodeFixtureSession>
{
protected:
    // The base fixture comes up first and the hooks are installed on top; TearDown() goes the
    // opposite way, so the override is gone before the base is taken down.
    void SetUp() override
    {
        test::StandInSessionTest<CodeFixtureSession>::SetUp();
        m_useHooks.emplace(installedSignInPageHooks(), &hooks);
    }
    void TearDown() override
    {
        m_useHooks.reset();
        test::StandInSessionTest<CodeFixtureSession>::TearDown();
    }

    // Asks the control port for the code of this address and purpose. It needs a send beforehand;
    // any status but 200 gives an empty string. The address goes into the query unescaped, so it
    // must be free of characters such as "&".
    QString mailedCode(const QString &email, const char *type)
    {
        const auto reply = ServiceClient::plain(service->controlPort(), QStringLiteral("GET"),
                                                QStringLiteral("/verify-code?email=") + email
                                                    + QStringLiteral("&type=") + QString::fromLatin1(type));
        return reply.status == 200 ? fromStd(reply.json["code"].get<std::string>()) : QString();
    }
    // Counts logged requests, refused ones included, and not successful sends.
    qsizetype sends() const
    {
        return test::serviceRequestLog(service->requestLogPath(), QString::fromLatin1(kSendVerifyPath)).size();
    }

    NoticeHooks hooks;

private:
    // Optional so that SetUp() and TearDown() decide when the override begins and ends, not the
    // fixture's construction.
    std::optional<ScopedOverride<SignInPageHooks *>> m_useHooks;
};

TEST(VerifyCodeChecks, PasswordsCodesAndInvitesFollowTheirRules)
{
    const QString empty = QStringLiteral("请输入新密码");
    // The caller supplies the text for an empty password; the length rule has its own.
    EXPECT_EQ(newPasswordError(QString(), empty), empty);
    // Seven characters fail and eight pass.
    EXPECT_EQ(newPasswordError(QStringLiteral("1234567"), empty), QStringLiteral("密码至少 8 位"));
    EXPECT_EQ(newPasswordError(QStringLiteral("12345678"), empty), QString());
    // Passwords are compared untrimmed, so one trailing space is a mismatch.
    EXPECT_EQ(confirmPasswordError(QStringLiteral("12345678 "), QStringLiteral("12345678")),
              QStringLiteral("两次密码不一致"));
    EXPECT_EQ(confirmPasswordError(QStringLiteral("12345678"), QStringLiteral("12345678")), QString());
    // Codes and invites are judged after trimming: blanks alone count as empty.
    EXPECT_EQ(verifyCodeError(QStringLiteral("  ")), QStringLiteral("请输入验证码"));
    EXPECT_EQ(inviteCodeError(QStringLiteral(" ")), QStringLiteral("请输入邀请码"));
}

TEST_F(VerifyCodePagesTest, TheSendButtonCountsDownAMinuteAfterASend)
{
    RegisterPageModel page;
    page.setEmail(QStringLiteral("no-at-sign"));
    runTaskWithFakeClock(fakeClock, page.runSendCode());
    EXPECT_EQ(page.errorText(), QStringLiteral("请先输入正确的邮箱地址"));
    EXPECT_EQ(sends(), 0) << "a text without \"@\" sends nothing";

    // The surrounding spaces are dropped before sending, which is why the code is found under the
    // bare address below.
    page.setEmail(QStringLiteral(" fresh@brindlewave.test "));
    runTaskWithFakeClock(fakeClock, page.runSendCode());
    EXPECT_EQ(page.errorText(), QString());
    EXPECT_EQ(sends(), 1);
    EXPECT_FALSE(mailedCode(QStringLiteral("fresh@brindlewave.test"), "register").isEmpty());
    EXPECT_EQ(page.sendButtonText(), QStringLiteral("60s"));
    EXPECT_FALSE(page.canSendCode());

    fakeClock.advance(1000);
    EXPECT_EQ(page.sendButtonText(), QStringLiteral("59s"));
    // 59 seconds less 58 leaves 1, the last number shown.
    fakeClock.advance(58000);
    EXPECT_EQ(page.sendButtonText(), QStringLiteral("1s"));
    // A full 60000 ms have now passed; at zero the label returns and the button is free, with no
    // "0s" in between.
    fakeClock.advance(1000);
    EXPECT_EQ(page.sendButtonText(), QStringLiteral("发送验证码"));
    EXPECT_TRUE(page.canSendCode());

    // A refused send shows the service's message and leaves the button free.
    script({{"path", kSendVerifyPath}, {"action", "code"}, {"code", 1018}, {"message", "发送过于频繁，请稍后再试"},
            {"times", 1}});
    runTaskWithFakeClock(fakeClock, page.runSendCode());
    // The refused request did reach the service, so the log grows from 1 to 2 although no
    // count-down starts.
    EXPECT_EQ(sends(), 2);
    EXPECT_EQ(page.codeCountdown(), 0);
    EXPECT_EQ(page.errorText(), QStringLiteral("发送过于频繁，请稍后再试"));
    EXPECT_TRUE(page.canSendCode());

    RegisterPageModel reopened;
    EXPECT_EQ(reopened.sendButtonText(), QStringLiteral("发送验证码"));
}

TEST_F(VerifyCodePagesTest, ARegistrationStoresTheJustRegisteredFlagAndSignsIn)
{
    const QString email = QStringLiteral("new.user@brindlewave.test");
    RegisterPageModel page;
    int signedIn = 0;
    page.onSignedIn = [&] { ++signedIn; };
    page.setEmail(email);
    page.setPassword(QStringLiteral("1234567"));
    page.setConfirm(QStringLiteral("1234567"));
    // One submit reports every faulty field together: short password, missing code, missing
    // invite. No request is under way afterwards.
    runTaskWithFakeClock(fakeClock, page.runSubmit());
    EXPECT_EQ(page.passwordError(), QStringLiteral("密码至少 8 位"));
    EXPECT_EQ(page.codeError(), QStringLiteral("请输入验证码"));
    EXPECT_EQ(page.inviteError(), QStringLiteral("请输入邀请码"));
    EXPECT_FALSE(page.loading());

    // The code has to be requested before mailedCode() can find one for this address.
    runTaskWithFakeClock(fakeClock, page.runSendCode());
    page.setCode(mailedCode(email, "register"));
    page.setPassword(QStringLiteral("secret-123"));
    page.setConfirm(QStringLiteral("secret-123"));
    page.setInvite(QStringLiteral("WRONG"));
    runTaskWithFakeClock(fakeClock, page.runSubmit());
    EXPECT_FALSE(page.errorText().isEmpty()) << "the service's refusal of the invite";
    EXPECT_EQ(signedIn, 0);
    // No value, not false: a refused registration leaves the key unwritten.
    EXPECT_EQ(prefs.getBool(QString::fromLatin1(kJustRegisteredKey)), std::nullopt);

    // The code is not requested again, so the refused invite did not use it up. The spaces around
    // the invite are trimmed.
    page.setInvite(QStringLiteral(" DEMO2026 "));
    runTaskWithFakeClock(fakeClock, page.runSubmit());
    EXPECT_EQ(page.errorText(), QString());
    EXPECT_EQ(signedIn, 1);
    EXPECT_EQ(prefs.getBool(QString::fromLatin1(kJustRegisteredKey)), true);
    EXPECT_EQ(auth().authState().value(), AuthState::authenticated);
}

TEST_F(VerifyCodePagesTest, TheResetPageHoldsBackDuringARequestAndHandsTheEmailBack)
{
    ResetPasswordPageModel page;
    // The address handed in is trimmed when set, so the page shows and later returns the bare
    // form.
    page.setInitialEmail(QStringLiteral("  ") + kCodeDemo + QStringLiteral(" "));
    EXPECT_EQ(page.email(), kCodeDemo);
    runTaskWithFakeClock(fakeClock, page.runSendCode());
    page.setCode(mailedCode(kCodeDemo, "reset"));
    page.setPassword(QStringLiteral("new-pass-2026"));
    page.setConfirm(QStringLiteral("new-pass-2026"));
    QStringList returned;
    QObject::connect(&page, &ResetPasswordPageModel::finished, [&](const QString &email) { returned << email; });

    // Lets the one reset request through but holds it for 500 ms, which leaves a span in which the
    // page is busy.
    script({{"path", kResetPasswordPath}, {"action", "pass"}, {"delay_ms", 500}, {"times", 1}});
    // The task runs at once up to its first wait, so the busy state can be checked on the next
    // lines before any time passes.
    auto running = page.runSubmit();
    EXPECT_TRUE(page.loading());
    EXPECT_FALSE(page.canLeave());
    EXPECT_FALSE(page.canSendCode());
    // A task can only be moved; this carries the one already started to its end.
    runTaskWithFakeClock(fakeClock, std::move(running));
    EXPECT_TRUE(page.canLeave());
    // The signal arrives once and carries the address, with no leftover spaces.
    EXPECT_EQ(returned, QStringList{kCodeDemo});
    EXPECT_EQ(hooks.notices, QStringList{QStringLiteral("密码已重置，请重新登录")});

    // The login page takes the address over.
    LoginPageModel login;
    // Filled in beforehand to show that taking over the address also clears the old password,
    // which the reset has made useless.
    login.setPassword(QStringLiteral("old"));
    login.takeResetEmail(returned.front());
    EXPECT_EQ(login.email(), kCodeDemo);
    EXPECT_EQ(login.password(), QString());
}

} // namespace
