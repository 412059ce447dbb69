// The auth service's state as others read it, and the status-change refresh.

#include "account/account_refresh.h"
#include "account/auth_service.h"
#include "models/state/derived_providers.h"
#include "platform/clock.h"
#include "support/fake_clock.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::FakeClock;

// Overrides the user fetch alone; the other legs keep the behaviour of the base class.
class CountingLegs final : public AccountRefreshLegs
{
public:
    QCoro::Task<bool> fetchUserInfo() override
    {
        ++userCalls;
        co_return true;
    }
    int userCalls = 0;
};

class AuthServiceTest : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Both services are shared by the whole process. The refresh resets come last, so they also
    // clear whatever the two setters above may have started.
    static void reset()
    {
        AuthService &auth = AuthService::instance();
        auth.setAuthState(AuthState::unknown);
        auth.setCurrentUser(std::nullopt);
        auth.resetStatusRefresh();
        AccountRefresh::instance().resetAccountRefresh();
    }

    FakeClock fakeClock;
    CountingLegs legs;
    const ScopedOverride<Clock *> useClock{installedClock(), &fakeClock};
    const ScopedOverride<AccountRefreshLegs *> useLegs{installedAccountRefreshLegs(), &legs};
};

TEST_F(AuthServiceTest, UpdateParametersFollowTheSignInState)
{
    AuthService &auth = AuthService::instance();
    ProviderContainer c;
    c.update(patchClashConfigProvider, [](ClashConfig cfg) {
        cfg.externalController = ExternalControllerStatus::open;
        return std::optional(cfg);
    });
    auth.setAuthState(AuthState::authenticated);
    EXPECT_EQ(c.read(updateParamsProvider).externalController, ExternalControllerStatus::close);
    // c has already read the update parameters, so a second container with the same patched config
    // works them out for the signed-out state. The config asks for open both times; being signed
    // in turns it into close.
    ProviderContainer signedOut;
    signedOut.set(patchClashConfigProvider, c.read(patchClashConfigProvider));
    auth.setAuthState(AuthState::unauthenticated);
    EXPECT_EQ(signedOut.read(updateParamsProvider).externalController, ExternalControllerStatus::open);
}

TEST_F(AuthServiceTest, StatusChangesWithinAMinuteStartOneRefresh)
{
    AuthService &auth = AuthService::instance();
    UserInfo u;
    u.serviceClass = 3;
    u.planExpire = 1000;
    auth.setCurrentUser(u);
    auth.setAuthState(AuthState::authenticated);

    // Used traffic alone is no status change, and neither was the sign-in before it: no fetch so
    // far.
    UserInfo traffic = u;
    traffic.transferUsed = 5;
    auth.setCurrentUser(traffic);
    EXPECT_EQ(legs.userCalls, 0);

    UserInfo renewed = traffic;
    renewed.planExpire = 2000;
    auth.setCurrentUser(renewed);
    UserInfo renewedAgain = renewed;
    renewedAgain.planExpire = 3000;
    // A second renewal 30 s after the first falls within the same minute and starts nothing, so
    // one fetch is counted.
    fakeClock.advance(30000);
    auth.setCurrentUser(renewedAgain);
    ASSERT_TRUE(bw::test::waitUntil([&] { return !AccountRefresh::instance().refreshing().value(); }));
    EXPECT_EQ(legs.userCalls, 1);

    // 30 s and 31 s make 61 s since the first refresh, but just 31 s since the ignored change. The
    // minute therefore counts from the refresh that ran, and an ignored change does not extend it.
    fakeClock.advance(31000);
    UserInfo expired = renewedAgain;
    expired.accountStatus = QStringLiteral("expired");
    auth.setCurrentUser(expired);
    ASSERT_TRUE(bw::test::waitUntil([&] { return legs.userCalls == 2; }));
}

} // namespace
