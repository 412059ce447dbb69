// The default hero over the providers: what a tap does in each situation,
// the pulse while a start is settling, the debounced settle with its notices,
// the account gate, and the resync with the run state.

#include "models/state/app_state_providers.h"
#include "models/state/derived_providers.h"
#include "models/state/settings_providers.h"
#include "models/values/enum_support.h"
#include "pages/dashboard/connect_hero.h"
#include "pages/dashboard/hero_settle.h"
#include "shell/startup_failure_report.h"
#include "support/fake_clock.h"
#include "support/fake_page_neighbours.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

// A run switch that takes 1000 ms of fake time to answer. Advancing the clock by the debounce
// alone leaves a settle in flight, where a test can change providers or drop the hero; another
// 1000 ms brings the answer.
class SlowRunSwitch final : public RunSwitch
{
public:
    QCoro::Task<StartRequestOutcome> updateStatus(bool wantRunning, bool initialising) override
    {
        // Both arguments are noted before the sleep, so a test sees the request as soon as the
        // debounce has run out and not when it ends.
        wishes.append(wantRunning);
        initialisingFlags.append(initialising);
        co_await clock().sleep(1000);
        if (throws)
            throw std::runtime_error("apply exploded");
        co_return result;
    }
    QList<bool> wishes;
    QList<bool> initialisingFlags;
    // Read after the sleep, as is throws, which wins over it.
    StartRequestOutcome result = StartRequestOutcome::accepted;
    bool throws = false;
};

// Records what the hero asks of the rest of the app. An empty blocked lets starts through; with a
// reason in it, a tap that would start is refused.
class RecordingHeroNeighbours final : public HeroNeighbours
{
public:
    std::optional<BlockReason> accountUnavailableReason() const override { return blocked; }
    void showCoreRecoveryDialog() override { ++recoveryDialogs; }
    void showAccountBlockedDialog(BlockReason reason) override { blockedDialogs.append(reason); }
    void markStartupFailed(StartupFailureReason reason) override { failedStarts.append(reason); }
    void showNotice(const QString &text) override { notices.append(text); }

    std::optional<BlockReason> blocked;
    int recoveryDialogs = 0;
    QList<BlockReason> blockedDialogs;
    QList<StartupFailureReason> failedStarts;
    QStringList notices;
};

// The hero runs on a fake clock, a fake run switch and recorded neighbours, all installed before
// SetUp creates it. It is declared last, so it goes first, while the overrides and the container
// are still in place. Each override follows the object it points at and is undone before that
// object goes.
class ConnectHeroTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without this flag the button would show preparing and a tap would be suppressed while
        // the core is down.
        c.set(initProvider, true);
        hero = std::make_unique<ProviderConnectHero>(c);
    }
    ConnectButtonState state() const { return hero->status().state; }

    test::FakeClock fakeClock;
    const ScopedOverride<Clock *> useClock{installedClock(), &fakeClock};
    SlowRunSwitch runs;
    const ScopedOverride<RunSwitch *> useRuns{installedRunSwitch(), &runs};
    RecordingHeroNeighbours neighbours;
    const ScopedOverride<HeroNeighbours *> useNeighbours{installedHeroNeighbours(), &neighbours};
    test::FakeCoreRecovery recovery;
    ProviderContainer c;
    std::unique_ptr<ProviderConnectHero> hero;
};

TEST_F(ConnectHeroTest, ATapStartsPulsesAndSettlesOnTheRunState)
{
    EXPECT_EQ(state(), ConnectButtonState::disconnected);
    hero->tap();
    // The wish shows at once; the settle waits for the debounce.
    EXPECT_TRUE(hero->pulsing());
    EXPECT_EQ(state(), ConnectButtonState::connecting);
    EXPECT_TRUE(runs.wishes.isEmpty());
    // Ends the debounce and starts the switch's sleep, so the request is out but unanswered while
    // the providers change below.
    fakeClock.advance(kHeroSettleDebounceMs);
    EXPECT_EQ(runs.wishes, QList<bool>{true});
    EXPECT_EQ(runs.initialisingFlags, QList<bool>{false});

    // The controller started the core meanwhile.
    c.set(coreStatusProvider, CoreStatus::connected);
    // Any value means running, zero included; an empty optional means stopped.
    c.set(runTimeProvider, std::optional<qint64>(0));
    fakeClock.advance(1000);
    EXPECT_FALSE(hero->pulsing());
    EXPECT_EQ(state(), ConnectButtonState::connected);

    hero->tap();
    fakeClock.advance(kHeroSettleDebounceMs);
    EXPECT_EQ(runs.wishes, (QList<bool>{true, false}));
    // The run time is still set, so the stop shows as disconnecting while the switch sleeps. Only
    // a start pulses.
    EXPECT_EQ(state(), ConnectButtonState::disconnecting);
    EXPECT_FALSE(hero->pulsing());
    // Lets the stop finish. It was accepted, so neither the start nor the stop may have left a
    // notice.
    fakeClock.advance(1000);
    EXPECT_TRUE(neighbours.notices.isEmpty());
}

TEST_F(ConnectHeroTest, AFailedStartFallsBackToTheRunStateAndGoesToRecovery)
{
    hero->tap();
    // One advance covers the debounce and the sleep that begins inside it. The switch answers
    // accepted, yet no run time was ever set, so the settle finds the wish unfulfilled.
    fakeClock.advance(kHeroSettleDebounceMs + 1000);
    EXPECT_FALSE(hero->pulsing());
    EXPECT_EQ(state(), ConnectButtonState::disconnected);
    // The core is down after a start that did not run: recovery owns the retry.
    EXPECT_EQ(neighbours.failedStarts, QList<StartupFailureReason>{StartupFailureReason::coreDisconnected});
}

TEST_F(ConnectHeroTest, TapsThatStartNothing)
{
    c.set(initProvider, false);
    EXPECT_EQ(state(), ConnectButtonState::preparing);
    hero->tap();
    c.set(initProvider, true);
    // The app is initialised again, so from here it is the recovery alone that keeps the tap from
    // becoming a start.
    recovery.set({CoreRecoveryUiState::recovering, std::nullopt});
    EXPECT_EQ(state(), ConnectButtonState::autoRecovering);
    hero->tap();
    EXPECT_TRUE(runs.wishes.isEmpty());
    // A tap taken as a wish pulses at once, as the first test shows, so no pulse means no wish.
    EXPECT_FALSE(hero->pulsing());
}

TEST_F(ConnectHeroTest, OnlyARunStateUnlikeTheWishStopsThePulse)
{
    hero->tap();
    ASSERT_TRUE(hero->pulsing());
    int changes = 0;
    // Connected after the tap, so the tap's own signals are not counted; the two changes expected
    // below come from the two writes to the run time.
    QObject::connect(hero.get(), &ConnectHero::changed, [&] { ++changes; });
    // The run state reaching the wish leaves the pulse to the settle.
    c.set(runTimeProvider, std::optional<qint64>(0));
    EXPECT_TRUE(hero->pulsing());
    // The core stopping under it takes the wish along.
    c.set(runTimeProvider, std::optional<qint64>());
    EXPECT_FALSE(hero->pulsing());
    EXPECT_EQ(state(), ConnectButtonState::disconnected);
    EXPECT_EQ(changes, 2);
    // Carries the clock past the tap's debounce and the switch's sleep, so nothing started here is
    // still waiting when the fixture goes.
    fakeClock.advance(kHeroSettleDebounceMs + 1000);
}

TEST_F(ConnectHeroTest, TwoQuickTapsSettleOnceWithTheLastWish)
{
    // The second tap comes while the hero wants to run. With the core down that would open the
    // recovery dialog instead of toggling the wish back.
    c.set(coreStatusProvider, CoreStatus::connected);
    hero->tap();
    // The second tap lands 100 ms before the first debounce would end and starts it anew. If both
    // timers ran, the switch would be asked twice.
    fakeClock.advance(kHeroSettleDebounceMs - 100);
    hero->tap();
    EXPECT_FALSE(hero->desiredRunning());
    EXPECT_FALSE(hero->pulsing());
    fakeClock.advance(kHeroSettleDebounceMs + 1000);
    // The stop is sent although nothing ever ran: the settle passes on the last wish without
    // comparing it with the state before the taps.
    EXPECT_EQ(runs.wishes, QList<bool>{false});
    EXPECT_TRUE(neighbours.notices.isEmpty());
}

TEST_F(ConnectHeroTest, ABlockedAccountOpensItsDialogAndStartsNothing)
{
    c.set(coreStatusProvider, CoreStatus::connected);
    // Stays set to the end of the test, so the stop further down is made with the account still
    // blocked.
    neighbours.blocked = BlockReason::planExpired;
    hero->tap();
    fakeClock.advance(kHeroSettleDebounceMs + 1000);
    EXPECT_EQ(neighbours.blockedDialogs, QList<BlockReason>{BlockReason::planExpired});
    EXPECT_TRUE(runs.wishes.isEmpty());
    EXPECT_FALSE(hero->desiredRunning());
    EXPECT_FALSE(hero->pulsing());
    EXPECT_EQ(state(), ConnectButtonState::disconnected);
    // A stop is never refused for the account.
    c.set(runTimeProvider, std::optional<qint64>(0));
    // The run time set above has turned the hero's wish to running, so this tap is a stop and
    // skips the account check.
    hero->tap();
    fakeClock.advance(kHeroSettleDebounceMs);
    EXPECT_EQ(runs.wishes, QList<bool>{false});
    fakeClock.advance(1000);
}

// Runs every outcome as a start and as a stop. Notices are cleared once per outcome and not per
// direction, so one raised by the stop would show up as an extra entry.
TEST_F(ConnectHeroTest, AStartThatIsNotAcceptedRaisesItsNoticeAndAStopNever)
{
    // Keeps the stop rounds ordinary taps: wanting to run with the core down leads to the recovery
    // dialog.
    c.set(coreStatusProvider, CoreStatus::connected);
    struct Case
    {
        StartRequestOutcome result;
        const char *notice; // none when empty
    };
    const std::vector<Case> cases = {
        {StartRequestOutcome::accepted, ""},
        {StartRequestOutcome::notReady, "核心还没准备好,请稍后重试"},
        {StartRequestOutcome::blockedAccount, "当前账号状态无法启动,请查看账户页"},
        {StartRequestOutcome::blockedNoSession, "当前账号状态无法启动,请查看账户页"},
        {StartRequestOutcome::blockedConfigNotApplied, "线路配置未能应用,请稍后重试"},
        {StartRequestOutcome::blockedNoProfileIdentity, "没有可用的线路配置,请刷新线路或重新登录"},
        {StartRequestOutcome::startSkippedConfigApplied, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(memberName(k.result).data());
        neighbours.notices.clear();
        runs.result = k.result;
        for (const bool start : {true, false}) {
            c.set(runTimeProvider, start ? std::optional<qint64>() : std::optional<qint64>(0));
            // A new hero takes its first wish from the run time just set: empty makes the tap a
            // start, zero makes it a stop. The previous round's settle has already ended.
            hero = std::make_unique<ProviderConnectHero>(c);
            hero->tap();
            fakeClock.advance(kHeroSettleDebounceMs + 1000);
        }
        // An empty text stands for no notice at all, as for accepted and
        // startSkippedConfigApplied.
        EXPECT_EQ(neighbours.notices, *k.notice ? QStringList{QString::fromUtf8(k.notice)} : QStringList());
    }
    // A start that throws: the full-width comma, and never for a stop.
    runs.throws = true;
    neighbours.notices.clear();
    for (const bool start : {true, false}) {
        c.set(runTimeProvider, start ? std::optional<qint64>() : std::optional<qint64>(0));
        hero = std::make_unique<ProviderConnectHero>(c);
        hero->tap();
        fakeClock.advance(kHeroSettleDebounceMs + 1000);
    }
    // Two rounds ran, a start and a stop, and the list holds one entry, so the stop's exception
    // stayed silent.
    EXPECT_EQ(neighbours.notices, QStringList{heroThrowNotice()});
    EXPECT_EQ(heroThrowNotice(), QStringLiteral("线路配置未能应用，请稍后重试"));
}

TEST_F(ConnectHeroTest, ASettleEndingAfterTheHeroWentTouchesNoViewState)
{
    runs.result = StartRequestOutcome::notReady;
    hero->tap();
    fakeClock.advance(kHeroSettleDebounceMs);
    ASSERT_EQ(runs.wishes, QList<bool>{true});
    // The settle is in the middle of the switch's 1000 ms sleep, so its coroutine resumes after
    // the hero is gone and must not reach back into it.
    hero.reset();
    fakeClock.advance(1000);
    // The notice still appears; the failed-start hand-off belongs to a shown hero.
    EXPECT_EQ(neighbours.notices, QStringList{QStringLiteral("核心还没准备好,请稍后重试")});
    // The core is down here just as in the failed start above, which did report coreDisconnected;
    // the difference is that no hero is left.
    EXPECT_TRUE(neighbours.failedStarts.isEmpty());
}

TEST_F(ConnectHeroTest, AStartBeforeInitialisationTakesTheStartUpPathAndTurnsTheSystemProxyOn)
{
    // Turned off first, so that finding it on at the end can only come from the start.
    c.update(networkSettingProvider, [](const NetworkProps &p) -> std::optional<NetworkProps> {
        NetworkProps next = p;
        next.systemProxy = false;
        return next;
    });
    // Initialised flag off, but the core is connected: the tap is not suppressed.
    c.set(initProvider, false);
    c.set(coreStatusProvider, CoreStatus::connected);
    hero->tap();
    fakeClock.advance(kHeroSettleDebounceMs + 1000);
    // The flag is the opposite of initProvider at the time of the tap: true here, false in the
    // first test, where the app was already initialised.
    EXPECT_EQ(runs.initialisingFlags, QList<bool>{true});
    EXPECT_TRUE(c.read(networkSettingProvider).systemProxy);
}

TEST_F(ConnectHeroTest, ARecoveringOrFailedCoreOpensTheRecoveryDialog)
{
    // The reason matters with the core connected: a startup timeout opens the dialog, while in the
    // table below retryFailed in the same place still toggles.
    recovery.set({CoreRecoveryUiState::failed, StartupFailureReason::startupIpcTimeout});
    c.set(coreStatusProvider, CoreStatus::connected);
    hero->tap();
    EXPECT_EQ(neighbours.recoveryDialogs, 1);
    EXPECT_FALSE(hero->desiredRunning());
}

// heroTapAction is a plain function of its five inputs, so the order of its rules is tested
// without clock or container. Several rows meet more than one rule and show which comes first.
TEST(HeroTapAction, TheRulesInOrder)
{
    using A = HeroTapAction;
    // A default snapshot means that no recovery is going on.
    const CoreRecoveryUiSnapshot idle;
    const CoreRecoveryUiSnapshot timedOut{CoreRecoveryUiState::failed, StartupFailureReason::startupIpcTimeout};
    const CoreRecoveryUiSnapshot failed{CoreRecoveryUiState::failed, StartupFailureReason::retryFailed};
    const CoreRecoveryUiSnapshot recovering{CoreRecoveryUiState::recovering, std::nullopt};
    const auto con = CoreStatus::connected, dis = CoreStatus::disconnected, ing = CoreStatus::connecting;
    struct Case
    {
        const char *name;
        CoreStatus core;
        bool applying;
        bool init;
        bool want;
        CoreRecoveryUiSnapshot recovery;
        A action;
    };
    // The second row is recovering and yet suppressed, so suppression is decided before the
    // dialog. In the third, a connected core lifts the suppression although init is false. The two
    // idle rows with the core down differ only in init and want, and go from suppressed to toggle
    // or to the dialog depending on them.
    const std::vector<Case> cases = {
        {"not initialised, core down", dis, false, false, false, idle, A::suppressed},
        {"applying, core connecting", ing, true, true, true, recovering, A::suppressed},
        {"not initialised but connected", con, false, false, false, idle, A::toggle},
        {"timed out while connected", con, false, true, false, timedOut, A::showRecoveryDialog},
        {"failed with the core down", dis, false, true, false, failed, A::showRecoveryDialog},
        {"failed while connected", con, false, true, true, failed, A::toggle},
        {"wanting to run, core down", dis, false, true, true, idle, A::showRecoveryDialog},
        {"recovering", con, false, true, false, recovering, A::showRecoveryDialog},
        {"idle and stopped", dis, false, true, false, idle, A::toggle},
        {"running", con, false, true, true, idle, A::toggle},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(heroTapAction(k.core, k.applying, k.init, k.want, k.recovery), k.action);
    }
}

TEST(AccountBlockedDialog, CopiesAndTheTwoButtonLayouts)
{
    struct Case
    {
        BlockReason reason;
        const char *title;
        const char *primary;
    };
    const std::vector<Case> cases = {
        {BlockReason::trialExpired, "试用已结束", "立即购买"},
        {BlockReason::planExpired, "套餐已到期", "立即续费"},
        {BlockReason::trafficExhausted, "本月流量已用完", "查看套餐"},
        {BlockReason::disabled, "账户已停用", "前往官网"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.title);
        const AccountBlockedDialog d = buildAccountBlockedDialog(k.reason);
        EXPECT_EQ(d.copy.title, QString::fromUtf8(k.title));
        EXPECT_FALSE(d.copy.message.isEmpty());
        // An ASSERT, because the lines below index both buttons. The plain button comes first and
        // the filled, main one second.
        ASSERT_EQ(d.buttons.size(), 2);
        EXPECT_FALSE(d.buttons[0].filled);
        EXPECT_TRUE(d.buttons[1].filled);
        EXPECT_EQ(d.buttons[1].label, QString::fromUtf8(k.primary));
        // A disabled account has nothing to buy: its main button opens the account page and the
        // other just closes. For the remaining reasons the main button opens the shop and the
        // plain one the account page.
        if (k.reason == BlockReason::disabled) {
            EXPECT_EQ(d.buttons[0], (AccountBlockedButton{QStringLiteral("稍后"), false, AccountBlockedAction::close}));
            EXPECT_EQ(d.buttons[1].action, AccountBlockedAction::openAccountPage);
        } else {
            EXPECT_EQ(d.buttons[0],
                      (AccountBlockedButton{QStringLiteral("在网页购买"), false, AccountBlockedAction::openAccountPage}));
            EXPECT_EQ(d.buttons[1].action, AccountBlockedAction::openShop);
        }
    }
    // The base ends in a slash on purpose: the path must be joined with one slash and not two.
    qputenv("BRINDLEWAVE_WEBSITE_URL", "https://site.test/");
    EXPECT_EQ(accountPageUrl(), QStringLiteral("https://site.test/user"));
    // The environment belongs to the whole process, so the variable is taken out again for the
    // tests that follow.
    qunsetenv("BRINDLEWAVE_WEBSITE_URL");
}

} // namespace
} // namespace bw
