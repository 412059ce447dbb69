// What the start gate hears while it stands: the login-first attempt's state
// becomes its phase by one ordered table, the configuration-update notice is
// shown once per announcement, and a blocked heartbeat status opens the
// account dialog. Nothing is shown while the gate is off screen, and the
// listeners leave with the gate.

#include "account/start_gate_notices.h"
#include "account/user_info.h"
#include "config/subscription_revision_coordinator.h"
#include "shell/account_blocked_dialog.h"
#include "models/state/global_state.h"
#include "support/fake_clock.h"
#include "support/fake_page_neighbours.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace bw {
namespace {

using priv::ErrorRetryMode;
using priv::Screen;

SubscriptionFetchResult failure(int code, const QString &text)
{
    SubscriptionFetchResult result;
    result.message = text;
    result.code = code;
    result.detail = text;
    return result;
}

class StartGateNoticesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useClock.emplace(installedClock(), &fakeClock);
        useOrchestrator.emplace(installedLoginFirstOrchestrator(), &orchestrator);
        globalState().setNavigator(&navigator);
        gate = std::make_unique<StartGate>();
        installStartGateNotices(gate.get());
    }
    void TearDown() override
    {
        // The home sequence a test started runs out before the gate goes.
        runTaskWithFakeClock(fakeClock, fakeClock.sleep(kPostHomePopupDelayMs + 10));
        gate.reset();
        globalState().setNavigator(nullptr);
        revision().refreshNotice().set(std::nullopt);
        revision().heartbeatAccountStatus().set(QString::fromLatin1(kHeartbeatActiveStatus));
        AccountStatusGate::instance().setUnavailableReason(std::nullopt);
        useOrchestrator.reset();
        useClock.reset();
    }

    static SubscriptionRevisionCoordinator &revision() { return subscriptionRevisionCoordinator(); }
    void publish(LoginFirstPhase phase, std::optional<SubscriptionFetchResult> outcome = std::nullopt)
    {
        orchestrator.state().set(LoginFirstState{phase, std::move(outcome)});
    }

    test::FakeClock fakeClock;
    std::optional<ScopedOverride<Clock *>> useClock;
    LoginFirstOrchestrator orchestrator;
    std::optional<ScopedOverride<LoginFirstOrchestrator *>> useOrchestrator;
    QObject navigator;
    std::unique_ptr<StartGate> gate;
};

TEST_F(StartGateNoticesTest, TheLoginFirstStateMovesTheGateByItsTable)
{
    const QString slow = QStringLiteral("应用启动较慢,建议关闭并重新打开应用");
    const QString coreFailed = QStringLiteral("核心服务没能启动。常见原因是安全软件(杀毒 / 安全卫士)拦截了核心程序 —— "
                                              "点「查看解决办法」按步骤把本应用设为信任;也可以重启应用重试。");
    struct Case
    {
        const char *name;
        LoginFirstPhase phase;
        std::optional<SubscriptionFetchResult> outcome;
        Screen expected;
        ErrorRetryMode retry;
        std::optional<QString> message;
    };
    const Case cases[] = {
        {"attempting", LoginFirstPhase::attempting, std::nullopt, Screen::configLoading, ErrorRetryMode::initRedo, {}},
        {"soft limit", LoginFirstPhase::preparing, std::nullopt, Screen::preparing, ErrorRetryMode::initRedo, {}},
        {"hard cap", LoginFirstPhase::hardCapWaiting, std::nullopt, Screen::hardCapWaiting, ErrorRetryMode::initRedo,
         {}},
        {"idle changes nothing", LoginFirstPhase::idle, std::nullopt, Screen::splash, ErrorRetryMode::initRedo, {}},
        {"success", LoginFirstPhase::finished, SubscriptionFetchResult{}, Screen::home, ErrorRetryMode::initRedo, {}},
        {"1005 with a message", LoginFirstPhase::finished, failure(1005, QStringLiteral("账户已停用")), Screen::disabled,
         ErrorRetryMode::initRedo, {}},
        {"2001 leads home", LoginFirstPhase::finished, failure(2001, QStringLiteral("x")), Screen::home,
         ErrorRetryMode::initRedo, {}},
        {"2002 leads home", LoginFirstPhase::finished, failure(2002, QStringLiteral("x")), Screen::home,
         ErrorRetryMode::initRedo, {}},
        {"slow start kept", LoginFirstPhase::finished, failure(-1, slow), Screen::error,
         ErrorRetryMode::startupRelaunch, slow},
        {"failing core kept", LoginFirstPhase::finished, failure(-1, coreFailed), Screen::error,
         ErrorRetryMode::startupRelaunch, coreFailed},
        {"other failure wrapped", LoginFirstPhase::finished, failure(500, QStringLiteral("服务器繁忙")), Screen::error,
         ErrorRetryMode::loginFirstRetry,
         QStringLiteral("账号已登录成功,但加载节点配置失败:服务器繁忙\n请点击下方「重试」,无需重新登录。")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gate = std::make_unique<StartGate>();
        installStartGateNotices(gate.get());
        publish(c.phase, c.outcome);
        EXPECT_EQ(gate->state().phase, c.expected);
        EXPECT_EQ(gate->state().retryKind, c.retry);
        EXPECT_EQ(gate->state().errorMessage, c.message);
        EXPECT_FALSE(gate->state().offerLocalReset);
        runTaskWithFakeClock(fakeClock, fakeClock.sleep(kPostHomePopupDelayMs + 10));
        publish(LoginFirstPhase::idle);
    }
}

TEST_F(StartGateNoticesTest, TheSameStateTwiceChangesNothingAndAGoneGateHearsNothing)
{
    QSignalSpy changes(gate.get(), &StartGate::changed);
    publish(LoginFirstPhase::preparing);
    ASSERT_EQ(changes.count(), 1);
    // Another state that maps to the phase already shown writes nothing.
    gate->update([](StartGateState &s) { s.phase = Screen::hardCapWaiting; });
    publish(LoginFirstPhase::hardCapWaiting);
    EXPECT_EQ(changes.count(), 2);

    gate->dispose();
    publish(LoginFirstPhase::attempting);
    EXPECT_EQ(gate->state().phase, Screen::hardCapWaiting);
}

TEST_F(StartGateNoticesTest, AnUpdateNoticeShowsOncePerAnnouncementAndOnlyOnScreen)
{
    QSignalSpy notices(&globalState(), &GlobalState::noticeRequested);
    const QString text = QStringLiteral("连接信息已自动更新");
    revision().refreshNotice().set(text);
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.at(0).at(1).toString(), text);
    EXPECT_EQ(notices.at(0).at(3).toInt(), 3000);
    QCoreApplication::processEvents();
    EXPECT_EQ(revision().refreshNotice().value(), std::nullopt) << "cleared after showing";
    revision().refreshNotice().set(text);
    EXPECT_EQ(notices.count(), 2) << "the same text announced again shows again";
    QCoreApplication::processEvents();

    gate->setOnScreen(false);
    revision().refreshNotice().set(QStringLiteral("A"));
    EXPECT_EQ(notices.count(), 2);
    EXPECT_EQ(revision().refreshNotice().value(), QStringLiteral("A")) << "kept for later";
    gate->setOnScreen(true);
    revision().refreshNotice().set(QStringLiteral("B"));
    ASSERT_EQ(notices.count(), 3);
    EXPECT_EQ(notices.at(2).at(1).toString(), QStringLiteral("B"));
    // A newer text before the clearing is shown too, and cleared in its own turn.
    revision().refreshNotice().set(QStringLiteral("B2"));
    QCoreApplication::processEvents();
    EXPECT_EQ(notices.count(), 4);
    EXPECT_EQ(revision().refreshNotice().value(), std::nullopt);
    gate->setOnScreen(false);
    revision().refreshNotice().set(QStringLiteral("kept"));
    gate->setOnScreen(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(revision().refreshNotice().value(), QStringLiteral("kept"));

    gate->dispose();
    revision().refreshNotice().set(QStringLiteral("C"));
    EXPECT_EQ(notices.count(), 4) << "the listener left with the gate";
}

TEST_F(StartGateNoticesTest, ABlockedHeartbeatStatusOpensTheDialogForItsReason)
{
    test::FakePageFeedback feedback;
    AccountStatusGate::instance().setUnavailableReason(BlockReason::trafficExhausted);
    revision().heartbeatAccountStatus().set(QStringLiteral("active"));
    EXPECT_TRUE(feedback.dialogs.isEmpty());

    revision().heartbeatAccountStatus().set(QStringLiteral("suspended"));
    ASSERT_EQ(feedback.dialogs, QStringList{QStringLiteral("AccountBlockedDialog")});
    EXPECT_EQ(feedback.dialogProperties.at(0), accountBlockedDialogProperties(buildAccountBlockedDialog(
                                                   BlockReason::trafficExhausted)));

    // Without a reason, or off screen, nothing opens.
    AccountStatusGate::instance().setUnavailableReason(std::nullopt);
    revision().heartbeatAccountStatus().set(QStringLiteral("disabled"));
    AccountStatusGate::instance().setUnavailableReason(BlockReason::disabled);
    gate->setOnScreen(false);
    revision().heartbeatAccountStatus().set(QStringLiteral("banned"));
    EXPECT_EQ(feedback.dialogs.size(), 1);
}

} // namespace
} // namespace bw
