// The default hero over the providers: what a tap does in each situation,
// the pulse while a start is settling, and the resync with the run state.

#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "pages/dashboard/connect_hero.h"
#include "support/fake_clock.h"
#include "support/fake_page_neighbours.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

class SlowRunSwitch final : public RunSwitch
{
public:
    QCoro::Task<> updateStatus(bool wantRunning) override
    {
        wishes.append(wantRunning);
        co_await clock().sleep(1000);
    }
    QList<bool> wishes;
};

class ConnectHeroTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        c.set(initProvider, true);
        hero = std::make_unique<ProviderConnectHero>(c);
    }
    ConnectButtonState state() const { return hero->status().state; }

    test::FakeClock fakeClock;
    const ScopedOverride<Clock *> useClock{installedClock(), &fakeClock};
    SlowRunSwitch runs;
    const ScopedOverride<RunSwitch *> useRuns{installedRunSwitch(), &runs};
    test::FakeCoreRecovery recovery;
    ProviderContainer c;
    std::unique_ptr<ProviderConnectHero> hero;
};

TEST_F(ConnectHeroTest, ATapStartsPulsesAndSettlesOnTheRunState)
{
    EXPECT_EQ(state(), ConnectButtonState::disconnected);
    hero->tap();
    EXPECT_EQ(runs.wishes, QList<bool>{true});
    EXPECT_TRUE(hero->pulsing());
    EXPECT_EQ(state(), ConnectButtonState::connecting);

    // The controller started the core meanwhile.
    c.set(coreStatusProvider, CoreStatus::connected);
    c.set(runTimeProvider, std::optional<qint64>(0));
    fakeClock.advance(1000);
    EXPECT_FALSE(hero->pulsing());
    EXPECT_EQ(state(), ConnectButtonState::connected);

    hero->tap();
    EXPECT_EQ(runs.wishes, (QList<bool>{true, false}));
    EXPECT_EQ(state(), ConnectButtonState::disconnecting);
    EXPECT_FALSE(hero->pulsing());
}

TEST_F(ConnectHeroTest, AFailedStartFallsBackToTheRunState)
{
    hero->tap();
    fakeClock.advance(1000);
    EXPECT_FALSE(hero->pulsing());
    EXPECT_EQ(state(), ConnectButtonState::disconnected);
}

TEST_F(ConnectHeroTest, TapsThatStartNothing)
{
    c.set(initProvider, false);
    EXPECT_EQ(state(), ConnectButtonState::preparing);
    hero->tap();
    c.set(initProvider, true);
    recovery.set({CoreRecoveryUiState::recovering, std::nullopt});
    EXPECT_EQ(state(), ConnectButtonState::autoRecovering);
    hero->tap();
    EXPECT_TRUE(runs.wishes.isEmpty());
    EXPECT_FALSE(hero->pulsing());
}

TEST_F(ConnectHeroTest, OnlyARunStateUnlikeTheWishStopsThePulse)
{
    hero->tap();
    ASSERT_TRUE(hero->pulsing());
    int changes = 0;
    QObject::connect(hero.get(), &ConnectHero::changed, [&] { ++changes; });
    // The run state reaching the wish leaves the pulse to the settle.
    c.set(runTimeProvider, std::optional<qint64>(0));
    EXPECT_TRUE(hero->pulsing());
    // The core stopping under it takes the wish along.
    c.set(runTimeProvider, std::optional<qint64>());
    EXPECT_FALSE(hero->pulsing());
    EXPECT_EQ(state(), ConnectButtonState::disconnected);
    EXPECT_EQ(changes, 2);
    fakeClock.advance(1000);
}

} // namespace
} // namespace bw
