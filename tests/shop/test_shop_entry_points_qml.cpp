// The shop's entry points on other pages, in a real (offscreen) window: the
// dashboard's three shortcuts open the shop tab, the help page and the
// invitation page from the navigator they stand on; the welcome page shows
// the plan card only with a user and its line note in each form; a recovery
// step draws its kind, stays disabled where it is not allowed and survives a
// failing handler.
//
// With BW_SCREENSHOT_DIR set, pictures of the shortcuts, the welcome page and
// the recovery steps are saved there.

#include "account/account_pages_qml.h"
#include "account/user_info.h"
#include "controls/page_text.h"
#include "diagnostics/diagnostics_qml.h"
#include "models/state/account_session.h"
#include "models/state/app_state_providers.h"
#include "platform/state/provider_container.h"
#include "shell/app_shell_host.h"
#include "shell/app_shell_qml.h"
#include "shop/shop_qml.h"
#include "support/fake_clock.h"
#include "support/qml_window.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::waitUntil;

class EntryHeldSession final : public AccountSession
{
public:
    EntryHeldSession() { setAccountSession(this); }
    ~EntryHeldSession() override { setAccountSession(nullptr); }
    AuthState authState() const override { return user ? AuthState::authenticated : AuthState::unauthenticated; }
    std::optional<UserInfo> currentUser() const override { return user; }
    PlanSummary planSummaryOf(const std::optional<UserInfo> &u) const override
    {
        return u ? bw::planSummaryOf(*u) : PlanSummary{};
    }
    QCoro::Task<std::optional<QString>> logout() override { co_return std::nullopt; }
    void set(std::optional<UserInfo> u)
    {
        user = std::move(u);
        emit changed();
    }
    std::optional<UserInfo> user;
};

UserInfo demoUser()
{
    UserInfo u;
    u.id = 7;
    u.email = QStringLiteral("demo@brindlewave.test");
    u.planName = QStringLiteral("标准套餐");
    u.planType = QStringLiteral("P");
    u.serviceClass = 3;
    u.hasBought = true;
    u.planExpire = 4102444800;
    u.transferTotal = 100LL << 30;
    return u;
}

class ShopEntryPointsQmlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registerPageTextQmlTypes();
        registerAppShellQmlType();
        registerShopQmlTypes();
        // The pages the shortcuts push: the help page and the invitation page.
        registerDiagnosticsQmlTypes();
        registerAccountPagesQmlTypes();
        if (!qEnvironmentVariable("BW_SCREENSHOT_DIR").isEmpty())
            loadLocaleMessages(localeFromSetting(QStringLiteral("zh_CN")));
        container.set(currentPageLabelProvider, PageLabel::dashboard);
    }
    void TearDown() override { w.window.reset(); }
    QString text(const QString &name) const
    {
        QQuickItem *i = w.item(name);
        return i ? i->property("text").toString() : QString();
    }

    test::ScopedFakeClock clock;
    EntryHeldSession session;
    ProviderContainer container;
    const ScopedOverride<ProviderContainer *> useContainer{installedRootContainer(), &container};
    test::QmlWindow w{bw::test::qmlModuleDir()};
};

TEST_F(ShopEntryPointsQmlTest, TheDashboardShortcutsOpenTheShopTheHelpAndTheInvitation)
{
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 420; height: 700; visible: true
            property int depth: nav.depth
            property string top: nav.currentItem ? nav.currentItem.objectName : ""
            function back() { nav.pop(null, StackView.Immediate) }
            PageNavigator {
                id: nav
                anchors.fill: parent
                initialItem: Item {
                    objectName: "dashboardRoot"
                    DashboardShopActions { x: 16; y: 16; width: parent.width - 32 }
                }
            }
        }
    )")));
    w.frame();
    EXPECT_EQ(text(QStringLiteral("dashboardAction_shopLabel")), QStringLiteral("购买套餐"));
    EXPECT_EQ(text(QStringLiteral("dashboardAction_helpLabel")), QStringLiteral("使用帮助"));
    EXPECT_EQ(text(QStringLiteral("dashboardAction_inviteLabel")), QStringLiteral("邀请返利"));
    w.saveShot(QStringLiteral("dashboard-shop-actions.png"));

    ASSERT_TRUE(w.click(QStringLiteral("dashboardAction_help")));
    ASSERT_TRUE(waitUntil([&] { return w.get("top").toString() == QStringLiteral("helpPage"); }));
    w.call("back");
    ASSERT_TRUE(waitUntil([&] { return w.get("depth").toInt() == 1 && w.shown(QStringLiteral("dashboardAction_invite")); }));

    ASSERT_TRUE(w.click(QStringLiteral("dashboardAction_invite")));
    ASSERT_TRUE(waitUntil([&] { return w.get("top").toString() == QStringLiteral("invitationPage"); }));
    w.call("back");
    ASSERT_TRUE(waitUntil([&] { return w.get("depth").toInt() == 1 && w.shown(QStringLiteral("dashboardAction_shop")); }));
    EXPECT_EQ(container.read(currentPageLabelProvider), PageLabel::dashboard);

    ASSERT_TRUE(w.click(QStringLiteral("dashboardAction_shop")));
    EXPECT_EQ(container.read(currentPageLabelProvider), PageLabel::shop);
    EXPECT_EQ(w.get("depth").toInt(), 1);
}

TEST_F(ShopEntryPointsQmlTest, TheWelcomePageShowsThePlanCardOnlyWithAUserAndTheNoteInEachForm)
{
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 420; height: 760; visible: true
            WelcomePage { anchors.fill: parent }
        }
    )")));
    ASSERT_TRUE(waitUntil([&] { return w.shown(QStringLiteral("lineReadyNotice")); }));
    EXPECT_FALSE(w.shown(QStringLiteral("welcomePlanCard")));
    EXPECT_EQ(text(QStringLiteral("lineReadyText")), QStringLiteral("正在为你准备可用线路，即将进入主界面。"));

    session.set(demoUser());
    ASSERT_TRUE(waitUntil([&] { return w.shown(QStringLiteral("welcomePlanCard")); }));
    EXPECT_EQ(text(QStringLiteral("welcomePlanLabel")), QStringLiteral("个人套餐"));
    EXPECT_EQ(text(QStringLiteral("welcomePlanTrafficValue")), QStringLiteral("100 GB"));
    EXPECT_FALSE(text(QStringLiteral("welcomePlanExpiryValue")).isEmpty());
    EXPECT_EQ(text(QStringLiteral("lineReadyText")),
              QStringLiteral("已为你开通常用线路，可正常浏览主流网站。升级更高等级套餐可解锁更多高速线路与流媒体专线。"));
    w.frame();
    w.saveShot(QStringLiteral("welcome-plan-card.png"));

    UserInfo spaces = demoUser();
    spaces.serviceClass = 2;
    spaces.planName = QStringLiteral("  ");
    session.set(spaces);
    ASSERT_TRUE(waitUntil([&] {
        return text(QStringLiteral("lineReadyText")) ==
               QStringLiteral("已为你开通体验线路，可正常浏览常用网站。开通正式套餐后将解锁更多高速线路与流媒体专线。");
    }));
    EXPECT_TRUE(w.shown(QStringLiteral("welcomePlanCard")));
    w.frame();
    w.saveShot(QStringLiteral("welcome-trial-note.png"));
}

TEST_F(ShopEntryPointsQmlTest, ARecoveryStepFollowsItsKindAndOutlivesAFailingHandler)
{
    ASSERT_TRUE(w.load(QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Brindlewave
        ApplicationWindow {
            width: 420; height: 400; visible: true
            property var calls: []
            function record(what) { calls = calls.concat([what]) }
            Column {
                x: 16; y: 16; spacing: 8
                RecoveryActionButton {
                    objectName: "stepCopy"
                    label: "复制诊断信息"
                    failureText: "core exited with 3"
                    handler: text => record("copy:" + text)
                }
                RecoveryActionButton {
                    objectName: "stepContact"
                    label: "联系客服"
                    primary: true
                    handler: () => { record("contact"); throw new Error("no chat") }
                }
                RecoveryActionButton {
                    objectName: "stepFolder"
                    label: "打开数据文件夹"
                    handler: () => record("folder")
                }
                RecoveryActionButton {
                    objectName: "stepFolderAllowed"
                    label: "打开数据文件夹"
                    allowed: true
                    handler: () => Promise.reject(new Error("no folder"))
                }
                RecoveryActionButton {
                    objectName: "stepClose"
                    label: "关闭"
                    handler: () => record("close")
                }
            }
        }
    )")));
    w.frame();
    const auto calls = [&] { return w.get("calls").toStringList(); };
    EXPECT_EQ(w.item(QStringLiteral("stepContact"))->property("kind").toString(), QStringLiteral("contactSupport"));
    EXPECT_TRUE(w.item(QStringLiteral("stepContact"))->property("highlighted").toBool());
    EXPECT_FALSE(w.item(QStringLiteral("stepCopy"))->property("highlighted").toBool());
    EXPECT_FALSE(w.item(QStringLiteral("stepFolder"))->isEnabled());
    EXPECT_TRUE(w.item(QStringLiteral("stepFolderAllowed"))->isEnabled());
    EXPECT_TRUE(w.item(QStringLiteral("stepClose"))->property("kind").toString().isEmpty());
    w.saveShot(QStringLiteral("recovery-action-buttons.png"));

    ASSERT_TRUE(w.click(QStringLiteral("stepContact")));
    ASSERT_TRUE(w.click(QStringLiteral("stepContact")));
    ASSERT_TRUE(w.click(QStringLiteral("stepFolderAllowed")));
    ASSERT_TRUE(w.click(QStringLiteral("stepCopy")));
    (void)w.click(QStringLiteral("stepFolder"));
    ASSERT_TRUE(waitUntil([&] { return calls().contains(QStringLiteral("copy:core exited with 3")); }));
    EXPECT_EQ(calls(), (QStringList{"contact", "contact", "copy:core exited with 3"}));
}

} // namespace
} // namespace bw
