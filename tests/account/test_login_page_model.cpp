// The sign-in page's model against the stand-in service, run in-process:
// the field checks, the two-step request and its address guard, what each
// outcome shows, cancelling, the progress text and the hand-over.

#include "account/auth_service.h"
#include "account/login_page_model.h"
#include "api/api_client.h"
#include "api/api_domain_catalog.h"
#include "api/session_fence.h"
#include "api/session_tokens.h"
#include "rules/internal_network_service.h"
#include "rules/proxy_chain_service.h"
#include "rules/user_rule_service.h"
#include "service_client.h"
#include "stand_in_session_fixture.h"
#include "support/free_port.h"
#include "support/run_task.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::runTaskWithFakeClock;
using bw::test::ServiceClient;
using bw::test::waitUntil;

// Written in lower case without blanks, because the tests compare it with addresses the page has
// normalized.
const QString kDemo = QStringLiteral("demo@brindlewave.test");
const QString kLoginDemoPassword = QStringLiteral("demo-pass-2026");

using LoginFixtureSession = test::SignInSession;

// Records what the page hands to the clipboard and the notices; the proxy
// runs for `runningReads` reads of isProxyRunning.
class RecordingHooks final : public SignInPageHooks
{
public:
    // The count drops on each read, not on a stop: with 2 the reads give true, true, false. It
    // then goes below zero and stays false.
    bool isProxyRunning() override { return runningReads-- > 0; }
    QCoro::Task<> stopProxy() override
    {
        // Stopping has no effect on isProxyRunning, so a test can play a proxy that survives
        // several stops.
        ++stops;
        co_return;
    }
    std::optional<QString> readLastLoginEmail() override { return lastEmail; }
    QCoro::Task<bool> launchUrl(QString url) override
    {
        launched.append(url);
        // The answer is false every time, which sends the page down its path for a browser that
        // did not open.
        co_return false;
    }
    bool copyToClipboard(const QString &text) override
    {
        copied.append(text);
        return true;
    }
    void showNotice(const QString &text, std::optional<MessageActionState>) override { notices.append(text); }

    int runningReads = 0;
    int stops = 0;
    std::optional<QString> lastEmail;
    QStringList launched;
    QStringList copied;
    QStringList notices;
};

class LoginPageModelTest : public test::StandInSessionTest<LoginFixtureSession>
{
protected:
    void SetUp() override
    {
        test::StandInSessionTest<LoginFixtureSession>::SetUp();
        m_useHooks.emplace(installedSignInPageHooks(), &hooks);
        // The count lives on the API client, not on the page, and it changes what a submit does.
        // It is zeroed at both ends so that no test begins with another's failures.
        apiClient().loginNetworkFailureCount = 0;
    }
    void TearDown() override
    {
        apiClient().loginNetworkFailureCount = 0;
        m_useHooks.reset();
        test::StandInSessionTest<LoginFixtureSession>::TearDown();
    }

    void control(const QString &method, const QString &path, const Json &body)
    {
        const auto reply = ServiceClient::plain(service->controlPort(), method, path,
                                                QByteArray::fromStdString(body.dump()));
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    }
    void fill(LoginPageModel &page, const QString &email, const QString &password)
    {
        page.setEmail(email);
        page.setPassword(password);
    }
    // Each submit starts on the stand-in: a dropped sign-in gives up the
    // working domain.
    void submit(LoginPageModel &page)
    {
        apiClient().setWorkingDomain(test::kStandInApiHost);
        // Failures of an earlier submit must not carry over into this one through the breaker.
        apiClient().resetBreaker();
        // Runs the task to its end, so callers can check the page straight after submit returns.
        runTaskWithFakeClock(fakeClock, page.runSubmit());
    }
    void loginFault(Json rule)
    {
        rule["path"] = kLoginPath;
        // A missing count becomes 1, so the fault hits one sign-in; a given one is kept, including
        // 0.
        rule["times"] = rule.value("times", 1);
        script(rule);
    }

    // The override holds a pointer to this object, so it is declared first and destroyed after the
    // override.
    RecordingHooks hooks;

private:
    // Optional so that the override can start in SetUp and end in TearDown, and not with the
    // fixture's construction.
    std::optional<ScopedOverride<SignInPageHooks *>> m_useHooks;
};

TEST(LoginPageChecks, FieldChecksFollowTheirOwnRules)
{
    // One text goes through all three checks; an empty expected string means the check accepts it.
    struct Row
    {
        QString text;
        QString email;
        QString password;
        QString code;
    };
    const QString noEmail = QStringLiteral("请输入邮箱");
    const QString badEmail = QStringLiteral("邮箱格式不正确");
    const QString noPassword = QStringLiteral("请输入密码");
    const QString noCode = QStringLiteral("请输入验证码");
    const QString shortCode = QStringLiteral("验证码为 6 位数字");
    // The single blank shows the difference: the address and the code are trimmed and count as
    // missing, while the password is taken as typed and accepted. The address check is loose, as
    // "@" alone passes. " 123456 " is a valid code after trimming; seven digits get the same
    // message as too few.
    const QList<Row> rows = {
        {QString(), noEmail, noPassword, noCode},
        {QStringLiteral(" "), noEmail, QString(), noCode},
        {QStringLiteral("@"), QString(), QString(), shortCode},
        {QStringLiteral("user"), badEmail, QString(), shortCode},
        {QStringLiteral(" 123456 "), badEmail, QString(), QString()},
        {QStringLiteral("1234567"), badEmail, QString(), shortCode},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(signInEmailError(row.text), row.email);
        EXPECT_EQ(signInPasswordError(row.text), row.password);
        EXPECT_EQ(twoStepCodeError(row.text), row.code);
    }
    // Normalizing trims the ends and lowers the case; the two-step guard below relies on both.
    EXPECT_EQ(normalizeEmail(QStringLiteral("  Demo@Example.TEST ")), QStringLiteral("demo@example.test"));
}

TEST(LoginPageChecks, ProgressTextFollowsOnlyUserRequests)
{
    struct Row
    {
        ApiConnectionStatus status;
        QString text;
    };
    const QString plain = QStringLiteral("正在登录…");
    // The numbers are the current try and the total, so 2 and 5 give "2/5". A total of 0 falls
    // back to the plain text instead of showing "0/0", and so does a phase with no text of its own
    // or a status whose last field is "background".
    const QList<Row> rows = {
        {{QStringLiteral("working_domain"), 0, 1, QStringLiteral("user")}, QStringLiteral("正在连接服务器…")},
        {{QStringLiteral("scanning"), 2, 5, QStringLiteral("user")}, QStringLiteral("尝试备用线路 2/5…")},
        {{QStringLiteral("confirmed"), 1, 1, QStringLiteral("user")}, QStringLiteral("已选择最佳线路…")},
        {{QStringLiteral("sending"), 1, 1, QStringLiteral("user")}, plain},
        {{QStringLiteral("scanning"), 2, 5, QStringLiteral("background")}, plain},
        {{QStringLiteral("scanning"), 0, 0, QStringLiteral("user")}, plain},
        {idleApiConnectionStatus(), plain},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.status.phase.toStdString());
        EXPECT_EQ(loginProgressText(row.status), row.text);
    }
}

TEST(LoginPageChecks, DiagnosticCodesAvoidLookAlikes)
{
    // The alphabet has 31 characters, with I, L, O, 0 and 1 left out, so four of them give 31^4 =
    // 923521 codes.
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString code = diagnosticCode();
        ASSERT_EQ(code.size(), 4);
        for (const QChar c : code)
            EXPECT_TRUE(QStringLiteral("ABCDEFGHJKMNPQRSTUVWXYZ23456789").contains(c)) << code.toStdString();
        seen.insert(code);
    }
    // Among 200 random codes a single repeat is already rare (about 0.02 expected), so allowing up
    // to nine keeps the test from failing by chance while still catching a poor generator.
    EXPECT_GT(seen.size(), 190) << "codes repeat far more often than chance";
}

TEST(LoginPageChecks, RepairCommandNamesTheBundleOrTheDefaultOne)
{
    // The path is cut right after ".app" where a "/" follows. In the next case "a.apple" also
    // contains ".app", but "le" comes after it, so the search must go on to "b.app".
    EXPECT_EQ(appBundlePathOf(QStringLiteral("/Applications/X.app/Contents/MacOS/x")),
              QStringLiteral("/Applications/X.app"));
    EXPECT_EQ(appBundlePathOf(QStringLiteral("/opt/a.apple/b.app/Contents/x")), QStringLiteral("/opt/a.apple/b.app"));
    EXPECT_EQ(appBundlePathOf(QStringLiteral("/usr/bin/brindlewave")), std::nullopt);
    EXPECT_EQ(appBundlePathOf(QStringLiteral("/build/x.app")), std::nullopt) << "\".app\" must be followed by \"/\"";
    EXPECT_EQ(macosRepairCommand(std::nullopt),
              QStringLiteral("xattr -cr '/Applications/Brindlewave.app' && codesign --force --deep --sign - "
                             "'/Applications/Brindlewave.app'"));
    // Inside single quotes a shell has no escape, so the quote is closed, an escaped one is added
    // and the quote is opened again: it's becomes 'it'\''s'.
    EXPECT_EQ(shellSingleQuoted(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
}

TEST_F(LoginPageModelTest, ATwoStepRequestShowsTheCodeFieldUntilTheAddressChanges)
{
    // Gives the demo account a two-step code, so the right password alone is answered with a
    // request for the code.
    control(QStringLiteral("POST"), QStringLiteral("/accounts"),
            {{"email", toStd(kDemo)}, {"two_step_code", "246810"}});
    LoginPageModel page;
    fill(page, kDemo, kLoginDemoPassword);
    submit(page);
    ASSERT_TRUE(page.needsTwoStepCode());
    // Being asked for the code is a step of the sign-in, not a failure, so the error box stays
    // empty.
    EXPECT_EQ(page.errorText(), QString());
    EXPECT_EQ(page.twoStepEmail(), kDemo);

    page.setCode(QStringLiteral("12"));
    page.setEmail(QStringLiteral("  DEMO@Brindlewave.test "));
    EXPECT_TRUE(page.needsTwoStepCode()) << "case and blanks name the same address";
    EXPECT_EQ(page.code(), QStringLiteral("12"));
    // The check on the page stops this submit, so the two-step state is still there afterwards.
    submit(page);
    EXPECT_EQ(page.codeError(), QStringLiteral("验证码为 6 位数字")) << "a short code is not sent";

    // A code belongs to the address it was asked for. Another address drops the request, the typed
    // code and the remembered address together.
    page.setEmail(QStringLiteral("other@brindlewave.test"));
    EXPECT_FALSE(page.needsTwoStepCode());
    EXPECT_EQ(page.code(), QString());
    EXPECT_EQ(page.twoStepEmail(), std::nullopt);

    page.setEmail(kDemo);
    // Typing the old address again does not bring the request back; the service has to be asked
    // once more before the code field returns.
    submit(page);
    ASSERT_TRUE(page.needsTwoStepCode());
    page.setCode(QStringLiteral("246810"));
    int signedIn = 0;
    page.onSignedIn = [&] { ++signedIn; };
    submit(page);
    EXPECT_EQ(signedIn, 1);
    EXPECT_EQ(auth().authState().value(), AuthState::authenticated);
}

// Starting the failure count at 1 separates three results: an answer about the account resets it
// to 0, a session refusal leaves it at 1, and a dropped connection raises it to 2.
TEST_F(LoginPageModelTest, EachOutcomeShowsItsOwnBox)
{
    struct Row
    {
        const char *name;
        Json fault; // null: the stand-in answers itself
        QString password;
        // The three flags are the diagnostic code, the troubleshooting tools and the website link.
        // The session refusals show none of them, only their text; the tools appear just for the
        // dropped connection and the link just for the disabled account.
        bool diagnostic;
        bool tools;
        bool website;
        int count; // the failure count afterwards, starting from 1
    };
    const QList<Row> rows = {
        {"wrong password", Json(), QStringLiteral("wrong-password"), true, false, false, 0},
        {"account disabled", Json{{"action", "code"}, {"code", 1005}, {"message", "账号已停用"}}, kLoginDemoPassword, true,
         false, true, 0},
        {"session refusal -2", Json{{"action", "code"}, {"code", -2}, {"message", "refused"}}, kLoginDemoPassword, false,
         false, false, 1},
        {"session refusal -3", Json{{"action", "code"}, {"code", -3}, {"message", "changed"}}, kLoginDemoPassword, false,
         false, false, 1},
        {"session refusal -4", Json{{"action", "code"}, {"code", -4}, {"message", "stuck"}}, kLoginDemoPassword, false,
         false, false, 1},
        {"connection dropped", Json{{"action", "drop"}, {"times", 0}}, kLoginDemoPassword, true, true, false, 2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ServiceClient::plain(service->controlPort(), QStringLiteral("DELETE"), QStringLiteral("/faults"), {});
        if (!row.fault.is_null())
            loginFault(row.fault);
        apiClient().loginNetworkFailureCount = 1;
        // A new page for each row, so no error, code or flag is left from the last one.
        LoginPageModel page;
        fill(page, kDemo, row.password);
        submit(page);
        EXPECT_FALSE(page.loading());
        EXPECT_FALSE(page.errorText().isEmpty());
        EXPECT_EQ(!page.diagCode().isEmpty(), row.diagnostic) << page.diagCode().toStdString();
        if (row.diagnostic)
            EXPECT_TRUE(page.diagCode().startsWith(QStringLiteral("DIAG-")));
        EXPECT_EQ(page.showTroubleshooting(), row.tools);
        EXPECT_EQ(page.showWebsite(), row.website);
        EXPECT_EQ(apiClient().loginNetworkFailureCount, row.count);
        EXPECT_NE(auth().authState().value(), AuthState::authenticated);
    }
    // The stand-in's own message for a wrong password reaches the box.
    ServiceClient::plain(service->controlPort(), QStringLiteral("DELETE"), QStringLiteral("/faults"), {});
    LoginPageModel page;
    fill(page, kDemo, QStringLiteral("wrong-password"));
    submit(page);
    EXPECT_EQ(page.errorCode(), 1015);
    EXPECT_EQ(page.errorText(), QStringLiteral("邮箱或密码错误"));
}

TEST_F(LoginPageModelTest, RepeatedLocalFailuresProbeWideBeforeTheNextSubmit)
{
    // Exactly two sign-ins are dropped, one for each of the first two submits, and the third gets
    // through. If a submit sent more than one sign-in request, the counts below would no longer
    // fit.
    loginFault({{"action", "drop"}, {"times", 2}});
    LoginPageModel page;
    fill(page, kDemo, kLoginDemoPassword);
    submit(page);
    EXPECT_EQ(page.statusNote(), QString()) << "one failure runs no probe";
    submit(page);
    // The third submit starts with this count at 2, and that is what makes it probe the spare
    // lines first.
    EXPECT_EQ(apiClient().loginNetworkFailureCount, 2);
    int signedIn = 0;
    QObject::connect(&page, &LoginPageModel::signedIn, [&] { ++signedIn; });
    submit(page);
    EXPECT_EQ(page.statusNote(), QStringLiteral("正在尝试备用线路..."));
    EXPECT_EQ(signedIn, 1);
    EXPECT_EQ(apiClient().loginNetworkFailureCount, 0) << "an answer of the service resets the count";
}

TEST_F(LoginPageModelTest, CancellingShowsCancelledAndTheProgressFollowsUserStatuses)
{
    // The service never answers, so the sign-in can end only through the cancel below.
    loginFault({{"action", "hang"}});
    LoginPageModel page;
    fill(page, kDemo, kLoginDemoPassword);
    // The task is kept and not run to its end, so the test can act on the page while the request
    // is open.
    auto running = page.runSubmit();
    ASSERT_TRUE(waitUntil([&] { return page.loading(); }));
    // The test publishes the statuses itself, so the text does not depend on what the client
    // happens to be doing. The background status that follows replaces the user one and the text
    // returns to the plain line.
    apiClient().publishConnectionStatus(QStringLiteral("scanning"), 2, 5, QStringLiteral("user"));
    EXPECT_EQ(page.progressText(), QStringLiteral("尝试备用线路 2/5…"));
    apiClient().publishConnectionStatus(QStringLiteral("scanning"), 3, 5, QStringLiteral("background"));
    EXPECT_EQ(page.progressText(), QStringLiteral("正在登录…"));

    // A submit while one is running must not start a second sign-in: after the cancel the page has
    // to be idle.
    page.submit();
    page.cancelSignIn();
    runTaskWithFakeClock(fakeClock, std::move(running));
    EXPECT_FALSE(page.loading());
    EXPECT_EQ(page.errorText(), QStringLiteral("已取消登录"));
    // A cancel by the user is not a fault, so it gets no diagnostic code and does not count as a
    // network failure.
    EXPECT_EQ(page.diagCode(), QString());
    EXPECT_EQ(apiClient().loginNetworkFailureCount, 0);
}

TEST_F(LoginPageModelTest, AResultAfterThePageClosedChangesNothing)
{
    // The sign-in would succeed, only 200 ms late, which leaves room to close the page first.
    loginFault({{"action", "pass"}, {"delay_ms", 200}});
    LoginPageModel page;
    int signedIn = 0;
    page.onSignedIn = [&] { ++signedIn; };
    fill(page, kDemo, kLoginDemoPassword);
    auto running = page.runSubmit();
    // No wait is needed: a QCoro task runs at once up to its first suspension, and loading is set
    // before that.
    ASSERT_TRUE(page.loading());
    // Disposing marks the page as closed but the object lives on, so the task can still finish and
    // the test can read what it left.
    page.dispose();
    runTaskWithFakeClock(fakeClock, std::move(running));
    EXPECT_EQ(signedIn, 0);
    EXPECT_TRUE(page.loading()) << "nothing is touched once the page is gone";
}

TEST_F(LoginPageModelTest, PageStartTakesTheLastAddressAndStopsTheProxy)
{
    hooks.lastEmail = QStringLiteral("last@brindlewave.test");
    // The reads give true, true, false: stop, look again, stop again, then find the proxy gone.
    // That makes two stops and the note that it was closed.
    hooks.runningReads = 2; // running at the start and after the first stop
    LoginPageModel page;
    runTaskWithFakeClock(fakeClock, page.startPage());
    EXPECT_EQ(page.email(), QStringLiteral("last@brindlewave.test"));
    EXPECT_EQ(hooks.stops, 2);
    EXPECT_EQ(page.statusNote(), QStringLiteral("为确保登录稳定，已暂时关闭 VPN 与系统代理。"));

    // More reads than the page makes before it gives up, so the proxy looks as if it never stops.
    // If the page is changed to try more often, this number has to stay above its reads.
    hooks.runningReads = 10;
    LoginPageModel stuck;
    runTaskWithFakeClock(fakeClock, stuck.startPage());
    EXPECT_EQ(stuck.statusNote(),
              QStringLiteral("无法关闭 VPN/系统代理，登录已强制走直连仍可继续。若多次失败请手动断开代理后再试。"));
}

TEST_F(LoginPageModelTest, TheResetHandOffKeepsTheTwoStepStateOnlyForTheSameAddress)
{
    control(QStringLiteral("POST"), QStringLiteral("/accounts"),
            {{"email", toStd(kDemo)}, {"two_step_code", "246810"}});
    LoginPageModel page;
    // The leading blank shows that the address handed to the reset page is trimmed.
    fill(page, QStringLiteral(" ") + kDemo, kLoginDemoPassword);
    submit(page);
    ASSERT_TRUE(page.needsTwoStepCode());
    EXPECT_EQ(page.resetHandoffEmail(), kDemo);
    // Made visible first, so the check that the return hides the password again can fail.
    page.setPasswordHidden(false);

    // Same address in another case: the two-step state stays and the field takes the spelling that
    // came back. The password is emptied, since a reset may have changed it.
    page.takeResetEmail(QStringLiteral("DEMO@brindlewave.test"));
    EXPECT_TRUE(page.needsTwoStepCode());
    EXPECT_EQ(page.email(), QStringLiteral("DEMO@brindlewave.test"));
    EXPECT_EQ(page.password(), QString());
    EXPECT_TRUE(page.passwordHidden());

    page.takeResetEmail(QStringLiteral("other@brindlewave.test"));
    EXPECT_FALSE(page.needsTwoStepCode());
    page.takeResetEmail(QString());
    EXPECT_EQ(page.email(), QStringLiteral("other@brindlewave.test")) << "an empty return changes nothing";
}

TEST_F(LoginPageModelTest, TheDeviceLimitDialogFallsBackToTheClipboard)
{
    // The device limit opens a dialog and not the usual error box with a diagnostic code.
    loginFault({{"action", "code"}, {"code", 1004}, {"message", "设备数量已达上限"}});
    LoginPageModel page;
    int dialogs = 0;
    QObject::connect(&page, &LoginPageModel::deviceLimitDialogRequested, [&] { ++dialogs; });
    fill(page, kDemo, kLoginDemoPassword);
    submit(page);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(page.diagCode(), QString());
    // The launch hook answers false, so the page must copy the address and tell the user about it.
    runTaskWithFakeClock(fakeClock, page.runDeviceManagement());
    ASSERT_EQ(hooks.launched.size(), 1);
    EXPECT_TRUE(hooks.launched.front().endsWith(QStringLiteral("/user")));
    // The copied text must be the very address that failed to open, not another form of it.
    EXPECT_EQ(hooks.copied, QStringList{hooks.launched.front()});
    ASSERT_EQ(hooks.notices.size(), 1);
    // Only the start is compared, because the text goes on after the line break.
    EXPECT_TRUE(hooks.notices.front().startsWith(QStringLiteral("无法打开浏览器，已复制网址到剪贴板：\n")));
}

} // namespace
