// The sign-in pages in a real (offscreen) window against the stand-in
// service: a wrong password's box with its diagnostic code, the two-step
// field, and the registration and reset pages opened over the login page.
//
// With BW_SCREENSHOT_DIR set, the pictures of the pages go there.

#include "account/account_pages_qml.h"
#include "account/auth_service.h"
#include "account/login_page_model.h"
#include "api/api_client.h"
#include "models/state/global_state.h"
#include "api/api_domain_catalog.h"
#include "api/session_fence.h"
#include "api/session_tokens.h"
#include "rules/internal_network_service.h"
#include "rules/proxy_chain_service.h"
#include "rules/user_rule_service.h"
#include "service_client.h"
#include "stand_in_session_fixture.h"
#include "support/free_port.h"
#include "support/qml_window.h"
#include "support/scoped_package_info.h"
#include "support/build_paths.h"

#include <QQuickItem>

namespace bw {
namespace {

using Session = test::SignInSession;

// Keeps the pages apart from the machine they run on: no proxy is running, no earlier email is
// remembered, copying reports success and notices go nowhere. With no remembered address the email
// field starts empty, which the first click of the wrong-password test relies on.
class QuietHooks final : public SignInPageHooks
{
public:
    bool isProxyRunning() override { return false; }
    std::optional<QString> readLastLoginEmail() override { return std::nullopt; }
    bool copyToClipboard(const QString &) override { return true; }
    void showNotice(const QString &, std::optional<MessageActionState>) override {}
};

// signedIn raises a counter instead of setting a flag, so a test can tell one sign-in from two.
// The login page is the stack's first item, and settled() finds the stack by its objectName.
const char *const kWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        id: win
        width: 900; height: 760; visible: true
        property int signedInCount: 0
        StackView {
            objectName: "stack"
            anchors.fill: parent
            initialItem: LoginPage { onSignedIn: win.signedInCount++ }
        }
    }
)";

class LoginPageQmlTest : public test::StandInSessionTest<Session>
{
protected:
    void SetUp() override
    {
        // The base fixture comes up first and the hooks go in before any test loads its window, so
        // a page finds QuietHooks from the moment it is made.
        test::StandInSessionTest<Session>::SetUp();
        m_useHooks.emplace(installedSignInPageHooks(), &hooks);
        registerAccountPagesQmlTypes();
        apiClient().loginNetworkFailureCount = 0;
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp(): the override goes while hooks still exists, and
        // only then does the base fixture take down its part.
        m_useHooks.reset();
        test::StandInSessionTest<Session>::TearDown();
    }
    // Gives null both when the page is not in the window and when its model property holds
    // something else, so callers assert on it before use. The model is reached through the page,
    // so the pointer is only for use while that page exists.
    LoginPageModel *model(test::QmlWindow &w)
    {
        QQuickItem *page = w.item(QStringLiteral("loginPage"));
        return page ? qobject_cast<LoginPageModel *>(page->property("model").value<QObject *>()) : nullptr;
    }
    // The stack's transitions are over, so items stand where they are drawn.
    static bool settled(test::QmlWindow &w)
    {
        // Looked up once, before the wait. A missing stack counts as not settled.
        QQuickItem *stack = w.item(QStringLiteral("stack"));
        return test::waitUntil([&] { return stack != nullptr && !stack->property("busy").toBool(); });
    }
    // A missing item reads as an empty string, the same as an item without text, so this suits
    // comparisons with a text that is not empty.
    QString text(test::QmlWindow &w, const char *name)
    {
        QQuickItem *i = w.item(QString::fromLatin1(name));
        return i ? i->property("text").toString() : QString();
    }

    // Declared before m_useHooks and so destroyed after it: the override never points at hooks
    // that are gone.
    QuietHooks hooks;

private:
    std::optional<ScopedOverride<SignInPageHooks *>> m_useHooks;
};

TEST_F(LoginPageQmlTest, AWrongPasswordShowsTheServicesMessageWithACode)
{
    test::QmlWindow w{bw::test::qmlModuleDir()};
    ASSERT_TRUE(w.load(QString::fromLatin1(kWindow)));
    LoginPageModel *page = model(w);
    ASSERT_NE(page, nullptr);
    w.saveShot(QStringLiteral("login-page.png"));

    // Both fields are still untouched. No wait follows the click, so the missing email has to be
    // reported at once and not by a reply.
    ASSERT_TRUE(w.click(QStringLiteral("loginSubmit")));
    EXPECT_EQ(page->emailError(), QStringLiteral("请输入邮箱"));
    EXPECT_TRUE(w.shown(QStringLiteral("emailFieldError")));

    page->setEmail(QStringLiteral("demo@brindlewave.test"));
    page->setPassword(QStringLiteral("wrong-password"));
    ASSERT_TRUE(w.click(QStringLiteral("loginSubmit")));
    // loading() is also false when nothing has been sent, so the error text is what tells a
    // finished attempt from one that never began.
    ASSERT_TRUE(test::waitUntil([&] { return !page->loading() && !page->errorText().isEmpty(); }));
    w.frame();
    EXPECT_EQ(text(w, "errorText"), QStringLiteral("邮箱或密码错误"));
    EXPECT_TRUE(w.shown(QStringLiteral("diagCode")));
    // A refused password is an answer from the service, so the network tools stay hidden here; the
    // dropped connection below is the case that brings them up.
    EXPECT_FALSE(w.shown(QStringLiteral("networkDiagnosisButton")));
    EXPECT_FALSE(w.shown(QStringLiteral("openWebsiteButton")));
    w.saveShot(QStringLiteral("login-error.png"));

    // A dropped connection: both tools under the code.
    script({{"path", kLoginPath}, {"action", "drop"}, {"times", 1}});
    // The domain is set and the breaker reset before each later attempt, so that a result left by
    // the earlier one does not decide where, or whether, the request goes out.
    apiClient().setWorkingDomain(test::kStandInApiHost);
    apiClient().resetBreaker();
    // The script drops a single request. This click uses it up, and the sign-in at the end of the
    // test gets a normal reply.
    ASSERT_TRUE(w.click(QStringLiteral("loginSubmit")));
    // The error text of the wrong password may still be standing, so the wait is for the
    // troubleshooting flag, which that first failure did not need.
    ASSERT_TRUE(test::waitUntil([&] { return !page->loading() && page->showTroubleshooting(); }));
    w.frame();
    EXPECT_TRUE(w.shown(QStringLiteral("networkDiagnosisButton")));
    EXPECT_TRUE(w.shown(QStringLiteral("copyRepairCommandButton")));
    w.saveShot(QStringLiteral("login-network-error.png"));

    apiClient().setWorkingDomain(test::kStandInApiHost);
    apiClient().resetBreaker();
    page->setPassword(QStringLiteral("demo-pass-2026"));
    ASSERT_TRUE(w.click(QStringLiteral("loginSubmit")));
    // Opening the session waits on the session lane, on the fake clock.
    ASSERT_TRUE(test::waitUntil([&] {
        // Each poll moves the fake clock on by 50 ms; real time passing would not bring a timed
        // step any nearer.
        fakeClock.advance(50);
        return w.get("signedInCount").toInt() > 0;
    })) << page->errorText().toStdString() << " loading=" << page->loading();
    // The wait ends at any count above zero, so this is the line that catches a signal sent twice.
    EXPECT_EQ(w.get("signedInCount").toInt(), 1);
}

TEST_F(LoginPageQmlTest, TheTwoStepFieldAndTheOtherPagesOpenOverTheLoginPage)
{
    // Gives the demo account a two-step code through the service's control port. It has to be in
    // place before the sign-in below, which would otherwise go through on the password alone.
    const auto reply = test::ServiceClient::plain(
        service->controlPort(), QStringLiteral("POST"), QStringLiteral("/accounts"),
        QByteArray(R"({"email":"demo@brindlewave.test","two_step_code":"246810"})"));
    ASSERT_EQ(reply.status, 200);
    // The pages read it as they are made.
    const test::ScopedPackageInfo package{PackageInfo{QStringLiteral("1.4.2"), QStringLiteral("318"), {}}};
    // Checked before any window is made, so a wrong version chip further down points at a page and
    // not at this setup.
    ASSERT_EQ(globalState().packageInfo()->version, QStringLiteral("1.4.2"));
    // Built from both strings of the package info: 1.4.2 and 318 become v1.4.2 (b318). The three
    // pages must show the same text.
    const QString version = QStringLiteral("v1.4.2 (b318)");
    test::QmlWindow w{bw::test::qmlModuleDir()};
    ASSERT_TRUE(w.load(QString::fromLatin1(kWindow)));
    LoginPageModel *page = model(w);
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(w.shown(QStringLiteral("loginVersionChip")));
    EXPECT_EQ(w.item(QStringLiteral("loginVersionChip"))->property("text").toString(), version);
    EXPECT_FALSE(w.shown(QStringLiteral("twoStepCodeField")));
    page->setEmail(QStringLiteral("demo@brindlewave.test"));
    page->setPassword(QStringLiteral("demo-pass-2026"));
    ASSERT_TRUE(w.click(QStringLiteral("loginSubmit")));
    // The password is right but no code was sent, so the attempt ends in a request for the code.
    ASSERT_TRUE(test::waitUntil([&] { return page->needsTwoStepCode(); }));
    w.frame();
    EXPECT_TRUE(w.shown(QStringLiteral("twoStepCodeField")));
    // Being asked for a code is not a failure: the field appears without the error box.
    EXPECT_FALSE(w.shown(QStringLiteral("signInErrorBox")));
    // The request for a code belongs to the address that caused it, so another address hides the
    // field again. This address is also the one the reset page must take over at the end.
    page->setEmail(QStringLiteral("someone@else.test"));
    w.frame();
    EXPECT_FALSE(w.shown(QStringLiteral("twoStepCodeField")));

    ASSERT_TRUE(w.click(QStringLiteral("openRegisterButton")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("registerPage")); }));
    // The page already counts as shown while it is still moving in; a click is only aimed at the
    // right spot once the stack is idle.
    ASSERT_TRUE(settled(w));
    EXPECT_TRUE(w.shown(QStringLiteral("registerVersionChip")));
    EXPECT_EQ(w.item(QStringLiteral("registerVersionChip"))->property("text").toString(), version);
    w.saveShot(QStringLiteral("register-page.png"));
    ASSERT_TRUE(w.click(QStringLiteral("backToLoginButton")));
    // Waits for the page to be gone from the window, not merely hidden, before the next one is
    // opened over the login page.
    ASSERT_TRUE(test::waitUntil([&] { return w.item(QStringLiteral("registerPage")) == nullptr; }));
    ASSERT_TRUE(settled(w));

    ASSERT_TRUE(w.click(QStringLiteral("forgotPasswordButton")));
    ASSERT_TRUE(test::waitUntil([&] { return w.shown(QStringLiteral("resetPasswordPage")); }));
    ASSERT_TRUE(settled(w));
    EXPECT_EQ(text(w, "resetEmailFieldInput"), QStringLiteral("someone@else.test"));
    EXPECT_TRUE(w.shown(QStringLiteral("resetVersionChip")));
    EXPECT_EQ(w.item(QStringLiteral("resetVersionChip"))->property("text").toString(), version);
    w.saveShot(QStringLiteral("reset-page.png"));
}

} // namespace
} // namespace bw
