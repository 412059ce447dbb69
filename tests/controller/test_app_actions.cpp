// The app's user-facing switches: each changes exactly one field, the start
// toggle asks for the right thing and says what became of it, the mode cycle
// wraps and leaves an unknown mode alone.

#include "controller/app_actions.h"
#include "core/run_intent.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "models/state/global_state.h"
#include "models/state/settings_providers.h"
#include "platform/one_shot.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

using namespace bw;

class AppActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The run wish is shared by the whole process, so it is put back to false here and again
        // in TearDown.
        DesiredRunState::instance().setDesired(false, QStringLiteral("test"));
        globalState().setNavigator(&navigator);
        // The navigator is the context object, and the connection is kept so that TearDown can cut
        // it before the lists the lambda writes to are gone.
        noticeWatch = QObject::connect(&globalState(), &GlobalState::noticeRequested, &navigator,
                                       [this](const QString &, const QString &text) { notices.append(text); });
        setAppLogListSink([this](const Log &l) { lines.append(l.payload); });
        AppActionPorts ports;
        ports.updateStatus = [this](bool start) -> QCoro::Task<StartResult> {
            requests.append(start);
            // The coroutine waits on its own copy, which shares its result with nextAnswer. The
            // test can therefore settle the request later and look at the state in between.
            OneShot<StartResult> answer = nextAnswer;
            const StartResult result = co_await answer;
            // Lets answer() see that the waiting coroutine has resumed.
            ++answered;
            co_return result;
        };
        ports.startsInFlight = [this] { return inFlight; };
        ports.requestIpRecheck = [this] { calls.append(QStringLiteral("recheck")); };
        ports.clearTunAutoFallback = [this]() -> QCoro::Task<void> {
            calls.append(QStringLiteral("clearFallback"));
            co_return;
        };
        ports.updateCurrentGroupName = [this](QString name) { calls.append(QStringLiteral("group:") + name); };
        ports.persistProfileSelection = [this](QString group, QString proxy) -> QCoro::Task<void> {
            calls.append(QStringLiteral("persist:") + group + QLatin1Char('/') + proxy);
            co_return;
        };
        ports.changeProxyByUser = [this](QString group, QString proxy) -> QCoro::Task<void> {
            calls.append(QStringLiteral("change:") + group + QLatin1Char('/') + proxy);
            co_return;
        };
        // Built last, once the ports are filled in, since they are moved into the object.
        actions.emplace(container, std::move(ports));
    }
    void TearDown() override
    {
        // The actions go first, because their ports capture this fixture.
        actions.reset();
        setAppLogListSink({});
        QObject::disconnect(noticeWatch);
        globalState().setNavigator(nullptr);
        DesiredRunState::instance().setDesired(false, QStringLiteral("test"));
    }
    // Settles the start toggle's pending updateStatus with result.
    void answer(StartResult result)
    {
        const int before = answered;
        // A fresh one-shot is put in place before the old one is completed, so the next toggle
        // waits for an answer of its own.
        OneShot<StartResult> pending = std::exchange(nextAnswer, OneShot<StartResult>());
        pending.complete(result);
        // Completing may resume the waiting coroutine only from the event loop, so wait until the
        // counter has moved.
        ASSERT_TRUE(test::waitUntil([&] { return answered > before; }));
    }

    QObject navigator;
    QMetaObject::Connection noticeWatch;
    ProviderContainer container;
    // Optional, so that it can be built in SetUp and destroyed in TearDown while the other members
    // still live.
    std::optional<AppActions> actions;
    OneShot<StartResult> nextAnswer;
    qint64 inFlight = 0;
    int answered = 0;
    QList<bool> requests;
    QStringList notices;
    QStringList calls;
    QStringList lines;
};

TEST_F(AppActionsTest, EachSwitchChangesExactlyItsOneField)
{
    const ClashConfig core = container.read(patchClashConfigProvider);
    const NetworkProps network = container.read(networkSettingProvider);
    const AppSettingProps app = container.read(appSettingProvider);

    struct Case
    {
        const char *name;
        std::function<void(AppActions &)> act;
        // Applies the same change to plain copies of the three records, giving the state the
        // action should leave behind.
        std::function<void(ClashConfig &, NetworkProps &, AppSettingProps &)> expect;
    };
    // The patchCoreConfig row expects global because the default mode is rule and global is the
    // next step of the cycle.
    const std::vector<Case> cases = {
        {"toggleSystemProxy", [](AppActions &a) { a.toggleSystemProxy(); },
         [](ClashConfig &, NetworkProps &n, AppSettingProps &) { n.systemProxy = !n.systemProxy; }},
        {"toggleTun", [](AppActions &a) { a.toggleTun(); },
         [](ClashConfig &c, NetworkProps &, AppSettingProps &) { c.tun.enable = !c.tun.enable; }},
        {"changeMode", [](AppActions &a) { a.changeMode(Mode::direct); },
         [](ClashConfig &c, NetworkProps &, AppSettingProps &) { c.mode = Mode::direct; }},
        {"patchCoreConfig", [](AppActions &a) { a.patchCoreConfig(); },
         [](ClashConfig &c, NetworkProps &, AppSettingProps &) { c.mode = Mode::global; }},
        {"toggleAutoLaunch", [](AppActions &a) { a.toggleAutoLaunch(); },
         [](ClashConfig &, NetworkProps &, AppSettingProps &s) { s.autoLaunch = !s.autoLaunch; }},
        {"toggleShowTrayTitle", [](AppActions &a) { a.toggleShowTrayTitle(); },
         [](ClashConfig &, NetworkProps &, AppSettingProps &s) { s.showTrayTitle = !s.showTrayTitle; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts from the same three records, so a change made by one row cannot hide or
        // cause a difference in the next.
        container.set(patchClashConfigProvider, core);
        container.set(networkSettingProvider, network);
        container.set(appSettingProvider, app);
        ClashConfig wantCore = core;
        NetworkProps wantNetwork = network;
        AppSettingProps wantApp = app;
        c.expect(wantCore, wantNetwork, wantApp);
        c.act(*actions);
        // All three records are compared whole, not just the field in question, so a stray change
        // in any of them fails the row.
        EXPECT_EQ(container.read(patchClashConfigProvider), wantCore);
        EXPECT_EQ(container.read(networkSettingProvider), wantNetwork);
        EXPECT_EQ(container.read(appSettingProvider), wantApp);
    }
}

TEST_F(AppActionsTest, ModeCycleWrapsAndLeavesAnUnknownModeAlone)
{
    QList<Mode> seen;
    for (int i = 0; i < 3; ++i) {
        actions->patchCoreConfig();
        seen.append(container.read(patchClashConfigProvider).mode);
    }
    // Starting from rule, three steps pass through the other two modes and end at rule again.
    EXPECT_EQ(seen, (QList<Mode>{Mode::global, Mode::direct, Mode::rule}));
    EXPECT_TRUE(calls.isEmpty()) << "the cycle names no group and asks for no IP check";

    ClashConfig odd = container.read(patchClashConfigProvider);
    // A value outside the three modes of the cycle. The step must neither pick a mode for it nor
    // touch another field.
    odd.mode = Mode(42);
    container.set(patchClashConfigProvider, odd);
    actions->patchCoreConfig();
    EXPECT_EQ(container.read(patchClashConfigProvider), odd);
}

TEST_F(AppActionsTest, ChangeModeNamesTheGlobalGroupOnlyForGlobalAndAlwaysRechecks)
{
    actions->changeMode(Mode::global);
    actions->changeMode(Mode::rule);
    // The switch to global gives the first two entries, the group name before the recheck. The
    // switch to rule adds only the last one.
    EXPECT_EQ(calls, (QStringList{"group:GLOBAL", "recheck", "recheck"}));
}

TEST_F(AppActionsTest, TunTwiceEndsAsItWasWithTheFallbackMarkCleared)
{
    const bool before = container.read(patchClashConfigProvider).tun.enable;
    actions->toggleTun();
    actions->toggleTun();
    EXPECT_EQ(container.read(patchClashConfigProvider).tun.enable, before);
    // The mark is cleared on every toggle, whether it turns the tunnel on or off.
    EXPECT_EQ(calls, (QStringList{"clearFallback", "clearFallback"}));
}

TEST_F(AppActionsTest, TrayPickStoresTheChoiceBeforeSwitchingTheCore)
{
    actions->selectProxyFromTray(QStringLiteral("Auto"), QStringLiteral("Tokyo"));
    ASSERT_TRUE(test::waitUntil([&] { return calls.size() == 2; }));
    // Comparing the list checks the order as well: the choice is stored first, and only then is
    // the core switched.
    EXPECT_EQ(calls, (QStringList{"persist:Auto/Tokyo", "change:Auto/Tokyo"}));
}

// In these rows a start counts as on its way only when something is in flight and the user still
// wants it. With nothing started, that is the one case that asks for a stop and is a cancellation.
// In flight without the wish asks for a start, and so does the wish with nothing in flight. Once
// started, the answer is a plain stop whatever else is true.
TEST_F(AppActionsTest, StartToggleDecision)
{
    const struct
    {
        bool started;
        qint64 inFlight;
        bool desired;
        bool request;
        bool cancelling;
    } cases[] = {
        {false, 0, false, true, false}, // stopped: start
        {false, 0, true, true, false},  // wish alone is not a start on its way
        {true, 0, true, false, false},  // running: stop
        {false, 1, true, false, true},  // a start on its way: a stop that cancels it
        {false, 1, false, true, false}, // an apply in flight the user no longer wants
        {true, 1, true, false, false},
    };
    for (const auto &c : cases) {
        const StartToggle t = decideStartToggle(c.started, c.inFlight, c.desired);
        EXPECT_EQ(t.request, c.request) << c.started << c.inFlight << c.desired;
        EXPECT_EQ(t.cancelling, c.cancelling) << c.started << c.inFlight << c.desired;
    }
}

TEST_F(AppActionsTest, ARefusedStartSaysWhyAndOnlyWhereTheUserCanAct)
{
    const struct
    {
        StartResult result;
        // nullopt means that the user is told nothing.
        std::optional<QString> notice;
    } cases[] = {
        {StartResult::blockedNoSession, QStringLiteral("当前账号状态无法启动,请查看账户页")},
        {StartResult::blockedAccount, QStringLiteral("当前账号状态无法启动,请查看账户页")},
        {StartResult::notReady, QStringLiteral("核心还没准备好,请稍后重试")},
        {StartResult::blockedConfigNotApplied, QStringLiteral("线路配置未能应用,请稍后重试")},
        {StartResult::blockedNoProfileIdentity, QStringLiteral("没有可用的线路配置,请刷新线路或重新登录")},
        {StartResult::startSkippedConfigApplied, std::nullopt},
        {StartResult::accepted, std::nullopt},
    };
    for (const auto &c : cases) {
        notices.clear();
        lines.clear();
        // Nothing is in flight and the wish is false, so each pass asks for a start. The request
        // stays open until answer() settles it with the row's result.
        actions->updateStart();
        answer(c.result);
        ASSERT_EQ(requests.last(), true);
        // Compares the full list, so a second notice would fail as well as a missing one.
        EXPECT_EQ(notices, c.notice ? QStringList{*c.notice} : QStringList{}) << int(c.result);
        const bool logged = std::any_of(lines.cbegin(), lines.cend(), [](const QString &l) {
            return l.contains(QStringLiteral("[start-gate] updateStart settled as "));
        });
        // The log and the notice follow different rules: startSkippedConfigApplied is silent for
        // the user but still logged, and only accepted leaves no line.
        EXPECT_EQ(logged, c.result != StartResult::accepted) << int(c.result);
    }
}

TEST_F(AppActionsTest, ASecondTapDuringAStartOnItsWayCancelsIt)
{
    // Wish and in-flight count together form the cancelling case of the decision table above, with
    // nothing started yet.
    DesiredRunState::instance().setDesired(true, QStringLiteral("test"));
    inFlight = 1;
    actions->updateStart();
    // The tap sends false, a stop, and not a second start.
    ASSERT_EQ(requests, QList<bool>{false});
    EXPECT_TRUE(notices.isEmpty()) << "nothing is said before the stop settles";
    answer(StartResult::stopRequested);
    // The notice depends on the settled result, so it appears only after the stop is answered.
    EXPECT_EQ(notices, QStringList{QString::fromUtf8(kStartCancelledNotice)});
}

TEST_F(AppActionsTest, AThrowingStartIsLoggedWithoutANotice)
{
    AppActionPorts ports;
    ports.updateStatus = [](bool) -> QCoro::Task<StartResult> {
        throw std::runtime_error("boom");
        // Never reached, but it makes the lambda a coroutine. The exception is then stored in the
        // task and surfaces when the task is awaited, not at the call itself.
        co_return StartResult::accepted;
    };
    // A separate object with ports of its own; only updateStatus is set, as the start toggle needs
    // no more here.
    AppActions throwing(container, std::move(ports));
    throwing.updateStart();
    // The failure may be logged from the event loop, so wait for the line, which carries the
    // exception's text.
    ASSERT_TRUE(test::waitUntil([&] {
        return std::any_of(lines.cbegin(), lines.cend(),
                           [](const QString &l) { return l.contains(QStringLiteral("[start-gate] updateStart threw: boom")); });
    }));
    EXPECT_TRUE(notices.isEmpty());
}

} // namespace
