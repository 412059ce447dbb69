// The account page's sign-out in a real (offscreen) window: the confirmation
// offers the chain wipe only when a chain exit node is set up, a ticked box
// wipes it, and the overlay covers the window until the teardown is over.

#include "sign_out_seams.h"
#include "account/account_pages_qml.h"
#include "account/auth_service.h"
#include "account/logout_teardown.h"
#include "api/session_fence.h"
#include "api/session_tokens.h"
#include "controls/donut_chart.h"
#include "controls/page_text.h"
#include "models/state/account_session.h"
#include "platform/credential_store.h"
#include "platform/one_shot.h"
#include "platform/preferences.h"
#include "rules/proxy_chain_service.h"
#include "shell/app_shell_qml.h"
#include "stats/traffic_source_qml.h"
#include "storage/vault/storage_key.h"
#include "support/memory_credential_store.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

namespace bw {
namespace {

const char *const kWindow = R"(
    import QtQuick
    import QtQuick.Controls
    import Brindlewave
    ApplicationWindow {
        width: 480; height: 800; visible: true
        AccountPage { anchors.fill: parent }
    }
)";

// Gives the page a signed-in user and registers itself for as long as it lives. It reports
// authenticated even after a sign-out, so tests read the outcome from the fence or the auth
// service instead.
class SignedInSession final : public AccountSession
{
public:
    SignedInSession() { setAccountSession(this); }
    ~SignedInSession() override { setAccountSession(nullptr); }
    AuthState authState() const override { return AuthState::authenticated; }
    std::optional<UserInfo> currentUser() const override
    {
        UserInfo u;
        u.email = QStringLiteral("demo@brindlewave.test");
        return u;
    }
    PlanSummary planSummaryOf(const std::optional<UserInfo> &) const override { return {}; }
    QCoro::Task<std::optional<QString>> logout() override { co_return std::nullopt; }
};

class AccountSignOutQmlTest : public SignOutSeamsTest
{
protected:
    void SetUp() override
    {
        // The types must be registered before the window is loaded, because the QML engine
        // resolves AccountPage and the items inside it at that point.
        registerAppShellQmlType();
        registerPageTextQmlTypes();
        registerAccountPagesQmlTypes();
        // The account page holds the traffic-source page it opens.
        registerTrafficSourceQmlTypes();
        registerControlItemTypes();
        resetStorageKeyForTesting();
        signIn();
    }
    void TearDown() override { resetStorageKeyForTesting(); }

    void openDialog()
    {
        ASSERT_TRUE(qml.load(QString::fromLatin1(kWindow)));
        ASSERT_TRUE(qml.click(QStringLiteral("accountSignOut")));
        // The dialog does not have to be up when the click returns, so its appearance is polled.
        // The extra frame lets it be drawn before a test clicks in it or saves a picture.
        ASSERT_TRUE(test::waitUntil([&] { return qml.shown(QStringLiteral("accountSignOutConfirm")); }));
        qml.frame();
    }
    void click(const char *name) { ASSERT_TRUE(qml.click(QString::fromLatin1(name))); }
    // Needs an open dialog, since the item is looked up by name and used without a check.
    bool wipeTicked() const
    {
        return qml.item(QStringLiteral("accountSignOutWipeChain"))->property("checked").toBool();
    }
    bool overlayShown() const { return qml.shown(QStringLiteral("accountSignOutOverlaySpinner")); }

    // The window is declared last and so destroyed first: the page is gone before the chain
    // service and the session it reads from.
    ProxyChainService chain;
    SignedInSession session;
    ScopedOverride<ProxyChainService *> useChain{installedProxyChainService(), &chain};
    test::QmlWindow qml{bw::test::qmlModuleDir()};
};

TEST_F(AccountSignOutQmlTest, WithoutAChainTheDialogHasNoBoxAndCancelSignsNobodyOut)
{
    // Cancel must leave the fence's generation as it was. The page's own session could not show a
    // difference, as it stays authenticated either way.
    const qint64 before = fence.authGeneration();
    openDialog();
    EXPECT_EQ(qml.item(QStringLiteral("accountSignOutText"))->property("text").toString(),
              QStringLiteral("确定要退出当前账户吗？\n\n退出后连接将断开；重新登录时订阅和设置会自动恢复。"));
    EXPECT_FALSE(qml.shown(QStringLiteral("accountSignOutWipeChain")));
    qml.saveShot(QStringLiteral("account-sign-out-dialog.png"));
    click("accountSignOutCancel");
    ASSERT_TRUE(test::waitUntil([&] { return !qml.shown(QStringLiteral("accountSignOutConfirm")); }));
    EXPECT_EQ(fence.authGeneration(), before);
    EXPECT_FALSE(overlayShown());
}

TEST_F(AccountSignOutQmlTest, ATickedBoxWipesTheChainUnderTheOverlayBeforeTheSignOut)
{
    const Json raw{{"type", "socks5"}, {"password", "pw"}};
    // The node is saved but not enabled, which is already enough for the box to be offered.
    ASSERT_TRUE(test::runTask(chain.saveChainExitNode(false, "home", 1080, raw, "exit.example", "socks5")));
    openDialog();
    ASSERT_TRUE(qml.shown(QStringLiteral("accountSignOutWipeChain")));
    // The wipe can't be undone by signing in again, so the box starts unticked and the user has to
    // choose it.
    EXPECT_FALSE(wipeTicked());
    click("accountSignOutWipeChain");
    ASSERT_TRUE(test::waitUntil([&] { return wipeTicked(); }));
    qml.saveShot(QStringLiteral("account-sign-out-dialog-chain.png"));
    click("accountSignOutConfirm");
    // The teardown stops at a step the test controls. While it is held there, the overlay must be
    // visible and the chain already wiped, which fixes the order: wipe first, then sign-out.
    ASSERT_TRUE(test::waitUntil([&] { return steps.reached; }));
    ASSERT_TRUE(test::waitUntil([&] { return overlayShown(); }));
    EXPECT_EQ(chain.state(), notConfiguredChainExit()) << "wiped before the sign-out";
    EXPECT_EQ(qml.item(QStringLiteral("accountSignOutOverlayText"))->property("text").toString(),
              QStringLiteral("正在退出登录…"));
    qml.frame();
    qml.saveShot(QStringLiteral("account-sign-out-overlay.png"));

    // Lets the held teardown finish. The overlay may go only after this, and by then the auth
    // service must report the user as signed out.
    steps.release.complete(true);
    ASSERT_TRUE(test::waitUntil([&] { return !overlayShown(); }));
    EXPECT_EQ(auth.authState().value(), AuthState::unauthenticated);
}

} // namespace
} // namespace bw
