// The dashboard's account card and service status panel in a real window:
// what the card shows for the signed-in user, its refresh, and the panel's
// row and action for each reason the account is unavailable.

#include "account/account_pages_qml.h"
#include "account/account_refresh.h"
#include "account/account_refresh_button.h"
#include "account/auth_service.h"
#include "account/user_info.h"
#include "api/api_deployment.h"
#include "api/endpoint_service.h"
#include "controls/page_text.h"
#include "models/state/app_state_providers.h"
#include "platform/one_shot.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "platform/tool_locator.h"
#include "shell/app_shell_host.h"
#include "support/account_cards_qml.h"
#include "support/account_status_models.h"
#include "support/fake_process_runner.h"
#include "support/free_port.h"
#include "support/memory_preferences.h"
#include "support/qml_window.h"
#include "support/temp_app_root.h"
#include "support/build_paths.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

// A user leg that waits until the test lets it answer.
class HeldLegs final : public AccountRefreshLegs
{
public:
    // The coroutine awaits a local copy of `next`, kept in its own frame, and a test ends the wait
    // by completing the member. Until then a refresh stays under way, which gives the spinner time
    // to be seen.
    QCoro::Task<bool> fetchUserInfo() override
    {
        const OneShot<bool> answer = next;
        co_return co_await answer;
    }
    // This leg and the catalog one answer at once, so the user leg alone decides how long a
    // refresh lasts and whether it failed.
    QCoro::Task<std::optional<QString>> fetchSubscriptionCoalesced() override { co_return std::nullopt; }
    QCoro::Task<bool> loadCatalog(bool) override { co_return true; }
    OneShot<bool> next;
};

// A healthy account: 3 of 100 units of transfer used and planExpire left at its default. Tests
// copy it and change one field to reach another state.
UserInfo standardUser()
{
    UserInfo user;
    user.id = 7;
    user.email = QStringLiteral("demo@brindlewave.test");
    user.planName = QStringLiteral("标准套餐");
    user.serviceClass = 1;
    // The LL suffix makes the shift 64-bit. 3LL << 30 is 3221225472 and 100LL << 30 is
    // 107374182400, both beyond a 32-bit int.
    user.transferUsed = 3LL << 30;
    user.transferTotal = 100LL << 30;
    return user;
}

class AccountStatusCardsTest : public ::testing::Test
{
protected:
    // The preferences, container and refresh legs are already installed here, because the
    // overrides are members and are built before SetUp runs. What is left is state held in
    // singletons, the environment and the QML type registry.
    void SetUp() override
    {
        // The QML types must be registered before open() loads a window that names them.
        registerPageTextQmlTypes();
        registerAccountCardQmlTypes();
        // The card's refresh control is the account room's.
        registerAccountPagesQmlTypes();
        if (!qEnvironmentVariable("BW_SCREENSHOT_DIR").isEmpty())
            loadLocaleMessages(localeFromSetting(QStringLiteral("zh_CN")));
        // The endpoint service is one shared object, so a fresh value drops whatever an earlier
        // test left in it.
        endpointService() = EndpointService();
        // The website's host answers nothing: the page opens on it at once.
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kApiHostMapPreferenceKey),
                                    QStringLiteral("site.test=127.0.0.1:") +
                                        QString::number(test::unusedLoopbackPort())));
        // The host is the one mapped above to an unused loopback port, so no test reaches a real
        // site.
        qputenv("BRINDLEWAVE_WEBSITE_URL", "https://site.test/");
        // The program that opens links is answered by the fake runner. No browser starts, and the
        // call can be checked afterwards.
        runner->onProgram(toolPath(Tool::Open), test::FakeProcessReply::ok());
        AccountStatusGate::instance().setUnavailableReason(std::nullopt);
        AuthService::instance().setCurrentUser(std::nullopt);
    }
    void TearDown() override
    {
        // The window goes first, so its bindings do not react to the resets below.
        qml.window.reset();
        AuthService::instance().setCurrentUser(std::nullopt);
        AccountStatusGate::instance().setUnavailableReason(std::nullopt);
        // The refresh object is shared by the tests and remembers a failed fetch. Without this
        // reset, the back-off from the spinner test could turn down a refresh in the next one.
        AccountRefresh::instance().resetAccountRefresh();
        qunsetenv("BRINDLEWAVE_WEBSITE_URL");
        endpointService() = EndpointService();
    }

    // A failed ASSERT here leaves only open(), not the test that called it.
    void open()
    {
        // The window exposes three theme colours as its own properties, so tests compare the card
        // with the theme in use instead of with fixed colour values.
        ASSERT_TRUE(qml.load(QStringLiteral(R"(
            import QtQuick
            import QtQuick.Controls
            import Brindlewave
            ApplicationWindow {
                width: 520; height: 640; visible: true
                property color errorContainer: AppColors.errorContainer
                property color errorColour: AppColors.error
                property color neutral: AppColors.surfaceVariant
                Column {
                    width: 480; x: 20; y: 20; spacing: 16
                    AccountSummaryCard { width: parent.width }
                    ServiceStatusPanel { width: parent.width }
                }
            }
        )")));
        qml.frame();
    }
    QQuickItem *item(const char *name) const { return qml.item(QString::fromLatin1(name)); }
    QString text(const char *name) const { return item(name)->property("text").toString(); }
    QColor colour(const char *name) const { return item(name)->property("color").value<QColor>(); }
    QColor windowColour(const char *property) const { return qml.get(property).value<QColor>(); }
    // Finds the snack bar that is open now. Closed ones with the same object name are passed over,
    // and null means that nothing is being said.
    QObject *snackBar() const
    {
        for (QObject *popup : qml.window->findChildren<QObject *>(QStringLiteral("appSnackBar")))
            if (popup->property("opened").toBool())
                return popup;
        return nullptr;
    }

    // Declaration order matters: each override points at a member declared above it and is
    // destroyed before that member. The window comes last, so it is built when everything it reads
    // is installed.
    test::TempAppRoot root;
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::ScopedFakeProcessRunner runner;
    ProviderContainer container;
    const ScopedOverride<ProviderContainer *> useContainer{installedRootContainer(), &container};
    HeldLegs legs;
    const ScopedOverride<AccountRefreshLegs *> useLegs{installedAccountRefreshLegs(), &legs};
    test::QmlWindow qml{bw::test::qmlModuleDir()};
};

TEST_F(AccountStatusCardsTest, TheCardFollowsTheUserAndTurnsToTheErrorColours)
{
    open();
    EXPECT_FALSE(qml.shown(QStringLiteral("accountSummaryCard")));
    // The hidden card must give up its height as well as its visibility, so that it leaves no gap
    // above the status panel.
    EXPECT_EQ(item("accountSummaryCard")->height(), 0);

    AuthService::instance().setCurrentUser(standardUser());
    qml.frame();
    ASSERT_TRUE(qml.shown(QStringLiteral("accountSummaryCard")));
    // The expected label comes from planSummaryOf, so this checks that the card shows the summary,
    // not how the summary is worded.
    EXPECT_EQ(text("planBadgeText"), planSummaryOf(standardUser()).planLabel);
    EXPECT_TRUE(qml.shown(QStringLiteral("accountUsageBar")));
    EXPECT_EQ(colour("accountSummaryBox"), windowColour("neutral"));
    EXPECT_NE(colour("planBadge"), windowColour("errorColour"));
    qml.saveShot(QStringLiteral("account-card.png"));

    UserInfo expired = standardUser();
    // planExpire is in seconds while the clock gives milliseconds. At 1700000000000 ms this gives
    // 1699996400, one hour in the past. Reading clock() keeps the test on the same time as the
    // app.
    expired.planExpire = clock().nowMs() / 1000 - 3600;
    AuthService::instance().setCurrentUser(expired);
    qml.frame();
    EXPECT_EQ(text("accountHeadline"), QStringLiteral("套餐已到期"));
    EXPECT_EQ(colour("accountSummaryBox"), windowColour("errorContainer"));
    EXPECT_EQ(colour("planBadge"), windowColour("errorColour"));
    EXPECT_FALSE(qml.shown(QStringLiteral("accountUsageBar")));
    qml.saveShot(QStringLiteral("account-card-attention.png"));

    // In the expired state a tap on the card leads to the shop page.
    ASSERT_TRUE(qml.click(QStringLiteral("accountSummaryTap")));
    EXPECT_EQ(container.read(currentPageLabelProvider), PageLabel::shop);
}

TEST_F(AccountStatusCardsTest, TheSpinnerShowsAnyRefreshAndARefusedOneSaysWhy)
{
    AuthService::instance().setCurrentUser(standardUser());
    open();
    // Someone else's refresh turns the button into the spinner.
    QCoro::Task<AccountRefreshResult> other = AccountRefresh::instance().refresh(AccountRefreshReason::appResume);
    // The refresh above is now waiting in HeldLegs, so this frame draws the card in the middle of
    // it. The task stays in `other` until the test ends.
    qml.frame();
    EXPECT_TRUE(qml.shown(QStringLiteral("accountRefreshSpinner")));
    EXPECT_FALSE(qml.shown(QStringLiteral("accountRefreshButton")));
    // Answering false ends the refresh as a failed fetch, which starts the back-off the second
    // half of the test needs.
    legs.next.complete(false);
    ASSERT_TRUE(test::waitUntil([&] { return qml.shown(QStringLiteral("accountRefreshButton")); }));
    EXPECT_EQ(snackBar(), nullptr) << "a refresh the card did not start says nothing";

    // The failed fetch backs off: the card's own press is turned down.
    ASSERT_TRUE(qml.click(QStringLiteral("accountRefreshButton")));
    // The refusal comes from the back-off, so `next` needs no second answer here.
    ASSERT_TRUE(test::waitUntil([&] { return snackBar() != nullptr; }));
    EXPECT_EQ(snackBar()->property("text").toString(), QStringLiteral("暂时无法刷新，稍后会自动同步"));
    EXPECT_EQ(snackBar()->property("interval").toInt(), kAccountRefreshSnackMs);
}

TEST_F(AccountStatusCardsTest, EachReasonGivesItsRowAndOnlyDisabledOpensTheWebsite)
{
    struct Case
    {
        // An empty reason is a case of its own: the service is unavailable because no
        // configuration has arrived yet.
        std::optional<BlockReason> reason;
        QString title;
        QString button;
    };
    const Case cases[] = {
        {std::nullopt, QStringLiteral("尚未获取到服务配置"), QStringLiteral("前往商店")},
        {BlockReason::trialExpired, QStringLiteral("试用已结束"), QStringLiteral("前往商店")},
        {BlockReason::planExpired, QStringLiteral("套餐已到期"), QStringLiteral("立即续费")},
        {BlockReason::trafficExhausted, QStringLiteral("本月流量已用完"), QStringLiteral("查看套餐")},
        {BlockReason::disabled, QStringLiteral("服务暂不可用"), QStringLiteral("前往官网")},
    };
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        // An earlier case leaves the shop page selected. Without going back to the dashboard, the
        // shop check below would pass even if the click did nothing.
        container.set(currentPageLabelProvider, PageLabel::dashboard);
        // Calls from an earlier case would otherwise count towards this one.
        runner->clearCalls();
        AccountStatusGate::instance().setUnavailableReason(c.reason);
        qml.frame();
        EXPECT_EQ(text("serviceStatusTitle"), c.title);
        EXPECT_EQ(item("serviceStatusButton")->property("text").toString(), c.button);
        EXPECT_EQ(text("serviceStatusMessage"), serviceStatusRow(c.reason).message);
        ASSERT_TRUE(qml.click(QStringLiteral("serviceStatusButton")));
        if (c.reason == BlockReason::disabled) {
            // The website opens some time after the click, so the test waits for the call to reach
            // the runner.
            ASSERT_TRUE(test::waitUntil([&] { return !runner->callsTo(toolPath(Tool::Open)).isEmpty(); }));
            // The first value(0) picks the call and the second its first argument. A missing entry
            // gives an empty string and a failed comparison, not a crash. The address is the
            // configured site plus "user".
            EXPECT_EQ(runner->callsTo(toolPath(Tool::Open)).value(0).value(0), QStringLiteral("https://site.test/user"));
            EXPECT_EQ(container.read(currentPageLabelProvider), PageLabel::dashboard);
        } else {
            EXPECT_EQ(container.read(currentPageLabelProvider), PageLabel::shop);
            EXPECT_TRUE(runner->callsTo(toolPath(Tool::Open)).isEmpty());
        }
        // The picture is named after the reason, so each case keeps its own file, and the case
        // without a reason becomes service-status-none.png.
        qml.saveShot(QStringLiteral("service-status-%1.png")
                         .arg(c.reason ? QString::fromLatin1(memberName(*c.reason).data()) : QStringLiteral("none")));
    }
}

} // namespace
} // namespace bw
