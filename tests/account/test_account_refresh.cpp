// Merging, throttling, back-off and the sign-out boundary of the account refresh.

#include "account/account_refresh.h"
#include "account/account_refresh_button.h"
#include "platform/clock.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::FakeClock;
using bw::test::runTask;

// Answers the refresh legs from values the test sets and counts the calls to each. A leg counts
// itself before it waits or answers, so a fetch still suspended on its gate already shows in
// userCalls.
class ScriptedLegs final : public AccountRefreshLegs
{
public:
    QCoro::Task<bool> fetchUserInfo() override
    {
        ++userCalls;
        if (userGate) {
            // The copy lives in the coroutine frame, so a test may reset userGate while this fetch
            // is suspended on it.
            auto gate = *userGate;
            co_return co_await gate;
        }
        co_return userOk;
    }
    QCoro::Task<std::optional<QString>> fetchSubscriptionCoalesced() override
    {
        ++configCalls;
        // Runs inside the leg, before it answers, which lets a test change state in the middle of
        // a run.
        if (onConfig)
            onConfig();
        co_return std::nullopt;
    }
    QCoro::Task<bool> loadCatalog(bool) override
    {
        ++shopCalls;
        co_return shopOk;
    }

    bool userOk = true;
    bool shopOk = true;
    std::optional<OneShot<bool>> userGate;
    std::function<void()> onConfig;
    int userCalls = 0;
    int configCalls = 0;
    int shopCalls = 0;
};

class RecordingRefreshControl final : public AccountRefreshButtonSurface
{
public:
    bool isMounted() const override { return mounted; }
    void showSnackBar(const QString &text, int durationMs) override { shown.append({text, durationMs}); }

    bool mounted = true;
    QList<std::pair<QString, int>> shown;
};

class AccountRefreshTest : public ::testing::Test
{
protected:
    // AccountRefresh is one instance for the whole process. Without the reset, a cooldown or
    // back-off left by one test could refuse the first refresh of the next.
    void SetUp() override { AccountRefresh::instance().resetAccountRefresh(); }
    void TearDown() override { AccountRefresh::instance().resetAccountRefresh(); }

    // Drives one refresh to its end. Tests that need overlapping calls go to AccountRefresh
    // directly and hold on to the tasks.
    AccountRefreshResult refresh(AccountRefreshReason reason, bool force = false, bool withConfig = false,
                                 bool withShop = false)
    {
        return runTask(AccountRefresh::instance().refresh(reason, force, withConfig, withShop));
    }

    // The clock and the legs are declared ahead of the overrides that point at them, so they are
    // destroyed after those.
    FakeClock fakeClock;
    ScriptedLegs legs;
    const ScopedOverride<Clock *> useClock{installedClock(), &fakeClock};
    const ScopedOverride<AccountRefreshLegs *> useLegs{installedAccountRefreshLegs(), &legs};
};

TEST_F(AccountRefreshTest, ManualCooldownAndForce)
{
    EXPECT_EQ(refresh(AccountRefreshReason::manualButton), (AccountRefreshResult{true, "", false}));
    fakeClock.advance(11000);
    // 11 s after a success a plain press is refused before it reaches the legs, while a forced one
    // runs at the same moment. The next plain press comes 13 s after the forced run and goes
    // through: three fetches for four calls.
    EXPECT_EQ(refresh(AccountRefreshReason::manualButton),
              (AccountRefreshResult{false, QStringLiteral("刚刚刷新过，请稍后再试"), true}));
    EXPECT_TRUE(refresh(AccountRefreshReason::manualButton, true).ok);
    EXPECT_EQ(legs.userCalls, 2);
    fakeClock.advance(13000);
    EXPECT_EQ(refresh(AccountRefreshReason::manualButton), (AccountRefreshResult{true, "", false}));
    EXPECT_EQ(legs.userCalls, 3);
    EXPECT_EQ(AccountRefresh::instance().lastSuccessAt().value(), fakeClock.nowMs());
}

TEST_F(AccountRefreshTest, FailedUserFetchBacksOff)
{
    legs.userOk = false;
    EXPECT_EQ(refresh(AccountRefreshReason::manualButton),
              (AccountRefreshResult{false, QStringLiteral("暂时无法刷新，稍后会自动同步"), false}));
    legs.userOk = true;
    fakeClock.advance(1000);
    // The fetch would succeed by now, but 1 s after the failure the call is turned away: same
    // text, last field true, userCalls still 1. At 61 s the back-off is over.
    EXPECT_EQ(refresh(AccountRefreshReason::manualButton),
              (AccountRefreshResult{false, QStringLiteral("暂时无法刷新，稍后会自动同步"), true}));
    EXPECT_EQ(legs.userCalls, 1);
    fakeClock.advance(60000);
    EXPECT_TRUE(refresh(AccountRefreshReason::appResume).ok);
    EXPECT_FALSE(AccountRefresh::instance().lastSuccessAt().value() == std::nullopt);
}

TEST_F(AccountRefreshTest, ShopVisibleRunsAgainAfterAFailedShopLegAndSharesARun)
{
    legs.shopOk = false;
    EXPECT_EQ(refresh(AccountRefreshReason::shopVisible, false, false, true),
              (AccountRefreshResult{false, QStringLiteral("暂时无法刷新，稍后会自动同步"), false}));
    legs.shopOk = true;
    // No back-off either: the user record was fetched.
    EXPECT_TRUE(refresh(AccountRefreshReason::shopVisible, false, false, true).ok);
    EXPECT_EQ(legs.shopCalls, 2);
    // No time has passed since the success before it, so this call reports ok without a new run,
    // which the last field marks.
    EXPECT_EQ(refresh(AccountRefreshReason::shopVisible, false, false, true), (AccountRefreshResult{true, "", true}));

    fakeClock.advance(60000);
    // Keeps the first call suspended in its user fetch. A task starts running when it is called,
    // so the second call finds that run under way and joins it.
    legs.userGate.emplace();
    auto first = AccountRefresh::instance().refresh(AccountRefreshReason::shopVisible, false, false, true);
    auto second = AccountRefresh::instance().refresh(AccountRefreshReason::shopVisible, false, false, true);
    EXPECT_TRUE(AccountRefresh::instance().refreshing().value());
    // Has to come before runTask, which would otherwise wait on a gate that nothing completes.
    legs.userGate->complete(true);
    EXPECT_EQ(runTask(std::move(first)), runTask(std::move(second)));
    // The run with the failed shop leg, the good run and the shared run: three fetches for five
    // calls.
    EXPECT_EQ(legs.userCalls, 3);
    EXPECT_FALSE(AccountRefresh::instance().refreshing().value());
}

TEST_F(AccountRefreshTest, SignOutDuringALegAbandonsTheRun)
{
    // The reset strikes while the config leg is running. The run must then stop: the shop leg is
    // not called, no success time is recorded, and the caller gets a failure without a text to
    // show.
    legs.onConfig = [] { AccountRefresh::instance().resetAccountRefresh(); };
    EXPECT_EQ(refresh(AccountRefreshReason::purchaseSuccess, true, true, true), (AccountRefreshResult{false, "", true}));
    EXPECT_EQ(legs.shopCalls, 0);
    EXPECT_EQ(AccountRefresh::instance().lastSuccessAt().value(), std::nullopt);
    EXPECT_FALSE(AccountRefresh::instance().refreshing().value());
}

TEST_F(AccountRefreshTest, PurchaseWaitsForTheRunningRefreshAndStartsItsOwn)
{
    legs.userGate.emplace();
    auto resume = AccountRefresh::instance().refresh(AccountRefreshReason::appResume);
    auto purchase = AccountRefresh::instance().refresh(AccountRefreshReason::purchaseSuccess, true, true, true);
    // Even a forced purchase refresh waits here, so there is one fetch so far. It ends with two
    // fetches but one config call, because the resume refresh did not ask for the config.
    EXPECT_EQ(legs.userCalls, 1);
    // Completing the copy releases the fetch that is already waiting. The member is emptied first,
    // so the purchase's own fetch answers from userOk.
    auto gate = *legs.userGate;
    legs.userGate.reset();
    gate.complete(true);
    EXPECT_TRUE(runTask(std::move(resume)).ok);
    EXPECT_TRUE(runTask(std::move(purchase)).ok);
    EXPECT_EQ(legs.userCalls, 2);
    EXPECT_EQ(legs.configCalls, 1);
}

TEST_F(AccountRefreshTest, TheButtonShowsARefusalForFourSecondsAndASuccessNotAtAll)
{
    RecordingRefreshControl control;
    runTask(refreshAccountFromButton(control));
    EXPECT_TRUE(control.shown.isEmpty());

    fakeClock.advance(1000);
    runTask(refreshAccountFromButton(control));
    using Shown = QList<std::pair<QString, int>>;
    EXPECT_EQ(control.shown, (Shown{{QStringLiteral("刚刚刷新过，请稍后再试"), 4000}}));

    control.mounted = false;
    runTask(refreshAccountFromButton(control));
    EXPECT_EQ(control.shown.size(), 1) << "a control gone meanwhile shows nothing";
    EXPECT_EQ(legs.userCalls, 1);
}

} // namespace
