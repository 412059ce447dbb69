// The line prompts on the fake clock and a fake lifecycle; the test plays the
// dialog host (it hears each dialog asked for and answers it) and scripts the
// proxy's state, the groups and the delay tests through the service's ports.

#include "failover/line_recommendation.h"

#include "config/subscription_revision_coordinator.h"
#include "core/core_client.h"
#include "core/core_invoke_health.h"
#include "core/core_socket_path.h"
#include "failover/line_switch_service.h"
#include "models/records/app_log.h"
#include "models/state/app_dialogs.h"
#include "models/state/derived_providers.h"
#include "models/state/global_state.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "support/temp_app_root.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

// The fake clock counts milliseconds, so spans in these tests are multiples of this: 90 *
// kRecommendationSec is 90,000 ms.
constexpr qint64 kRecommendationSec = 1000;
constexpr qint64 kHour = 3600 * kRecommendationSec;
// Here the URL is a lookup key: the scripted delays and recent successes are filed under it, and
// groupTestUrl returns it for every group.
const QString kRecommendationUrl = QStringLiteral("http://127.0.0.1:1/generate_204");

// One dialog the service asked for. An entry stays in the list after it closes and just loses its
// open flag, so the list's size counts the requests made during a test.
struct ShownDialog
{
    int id = 0;
    QVariantMap properties;
    bool open = true;
};

// Puts the service between scripted ports and a recorded dialog host. Tests change the fields
// below (running, delays, recent, groups) and the port lambdas read them at call time, so a change
// takes effect without setting the ports again.
class LineRecommendationTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The lines as written, without the app log's "[APP] ".
        setAppLogListSink([this](const Log &l) { logs.append(l.payload.mid(6)); });
        globalState().setNavigator(&navigator);
        // The navigator is the context object of both connections. They end when it is destroyed
        // with the fixture, so the process-wide signal sources do not call into a finished test.
        QObject::connect(&globalState(), &GlobalState::appDialogRequested, &navigator,
                         [this](int id, const QString &name, const QVariantMap &properties) {
                             EXPECT_EQ(name, QString::fromLatin1(kLineRecommendationDialog));
                             dialogs.append({id, properties, true});
                         });
        // A close request comes from the service's side and clears the flag by id. No answer is
        // sent back for it, unlike in answer().
        QObject::connect(&appDialogCloseRequests(), &AppDialogCloseRequests::closeRequested, &navigator, [this](int id) {
            for (ShownDialog &d : dialogs)
                if (d.id == id)
                    d.open = false;
        });
        Group hk;
        hk.name = QStringLiteral("HK");
        for (const char *m : {"HK 01", "HK 02", "HK 03", "HK 04"})
            hk.all.append(Proxy{QString::fromLatin1(m), QStringLiteral("Shadowsocks"), std::nullopt});
        groups = {hk};
        // Line ids run from 5 for HK 01 to 8 for HK 04; request() hands this map to the service
        // with each prompt.
        lineIds = {{"HK 01", 5}, {"HK 02", 6}, {"HK 03", 7}, {"HK 04", 8}};

        LineRecommendationPorts ports;
        ports.proxyRunning = [this] { return running; };
        ports.accountGate = [] { return accountGateForProbe(); };
        ports.groups = [this] { return groups; };
        ports.delays = [this] { return delays; };
        ports.groupTestUrl = [](const QString &) { return kRecommendationUrl; };
        // The key is the URL, a bar and the proxy name. It must be built just as measured() builds
        // it, or no delay would count as recent.
        ports.recentDelaySuccess = [this](const QString &url, const QString &proxy) {
            return recent.contains(url + u'|' + proxy);
        };
        ports.hasDialogContext = [] { return true; };
        ports.openProxiesPage = [this] { ++pageOpened; };
        service.setPorts(ports);
        LineSwitchPorts switchPorts;
        // Group and proxy are taken by value, so they live in the coroutine's own frame. The empty
        // string returned is the reply for an accepted change.
        switchPorts.change = [this](QString group, QString proxy) -> QCoro::Task<std::optional<QString>> {
            switches.append(group + u'=' + proxy);
            co_return QString();
        };
        switchPorts.persist = [](QString, QString) -> QCoro::Task<bool> { co_return true; };
        switcher.setPorts(switchPorts);
        service.setSwitchService(&switcher);
        // The account status belongs to a shared coordinator, not to this fixture. It is set
        // before the service starts so that the gate is open from the first prompt.
        subscriptionRevisionCoordinator().heartbeatAccountStatus().set(QStringLiteral("active"));
        service.startLineRecommendation();
    }
    void TearDown() override
    {
        // The service stops while the navigator and the log sink are still in place. The sink
        // captures this fixture, so it has to be replaced before the fixture is destroyed.
        service.stopLineRecommendation();
        // One test leaves the account disabled; without this the shared status would carry over
        // into later tests.
        subscriptionRevisionCoordinator().heartbeatAccountStatus().set(QStringLiteral("active"));
        globalState().setNavigator(nullptr);
        setAppLogListSink({});
    }

    // Records a delay together with its recent success. Writing to delays alone gives a
    // measurement that exists but is stale, which several tests rely on.
    void measured(const QString &proxy, qint64 ms, const QString &url = kRecommendationUrl)
    {
        delays[url][proxy] = ms;
        recent.insert(url + u'|' + proxy);
    }
    LinePromptRequest request(qint64 lineId = 5, const QString &home = QStringLiteral("HK 01"))
    {
        LinePromptRequest r;
        r.reason = QStringLiteral("no_candidate");
        r.group = QStringLiteral("HK");
        r.lineId = lineId;
        r.homeProxy = home;
        r.lineIdOf = lineIds;
        return r;
    }
    // Looks at the newest dialog only and gives null once that one is closed. The pointer goes
    // into the list, so do not keep it across a call that may open another dialog.
    ShownDialog *shown() { return dialogs.isEmpty() || !dialogs.last().open ? nullptr : &dialogs.last(); }
    // Plays the user's reply. An invalid QVariant stands for a tap outside the dialog, a string
    // for one of its buttons.
    void answer(const QVariant &result)
    {
        ASSERT_TRUE(shown());
        // Marked closed before the answer goes out, because the service may open another dialog
        // while handling it, and last() would then be the wrong entry.
        dialogs.last().open = false;
        globalState().answerAppDialog(dialogs.last().id, result);
    }
    // Matches a whole line, not a part of one, so the expected text must include every field.
    bool logged(const QString &line) const { return logs.contains(line); }
    // Empty when no dialog is open, so a comparison fails with a message instead of following a
    // null pointer.
    QString body() { return shown() ? shown()->properties.value(QStringLiteral("bodyText")).toString() : QString(); }

    test::ScopedFakeClock clock;
    test::MemoryPreferences prefs;
    // Each fake is declared before the override that installs it. Members are destroyed in
    // reverse, so the former pointer is restored while the fake still exists.
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::FakeAppLifecycle lifecycle;
    ScopedOverride<AppLifecycle *> useLifecycle{installedAppLifecycle(), &lifecycle};
    QObject navigator;
    LineRecommendationService service;
    LineSwitchService switcher;
    QList<Group> groups;
    QHash<QString, qint64> lineIds;
    DelayMap delays;
    QSet<QString> recent;
    bool running = true;
    int pageOpened = 0;
    QList<ShownDialog> dialogs;
    QStringList switches, logs;
};

TEST_F(LineRecommendationTest, TheFastestLiveMemberIsSuggestedAndAConfirmSwitchesToIt)
{
    // Four measurements compete: 80 ms for HK 02 and HK 03, and for HK 04 a recent 30 ms at
    // another URL beside a stale 20 ms at the group's own. The recent 30 ms wins.
    measured(QStringLiteral("HK 02"), 80);
    measured(QStringLiteral("HK 03"), 80);
    measured(QStringLiteral("HK 04"), 30, QStringLiteral("http://127.0.0.1:2/other"));
    delays[kRecommendationUrl][QStringLiteral("HK 04")] = 20; // measured, but not lately
    service.submitLinePrompt(request());
    ASSERT_TRUE(shown());
    EXPECT_EQ(shown()->properties.value(QStringLiteral("titleText")), QStringLiteral("当前网络环境连接异常"));
    EXPECT_EQ(body(), QStringLiteral("当前网络到这条线路多次连接异常，建议切换到：\n\nHK 04\n\n你可以在线路页随时改回原线路。"))
        << "a stale delay at the group's URL gives way to a recent one elsewhere";
    EXPECT_EQ(shown()->properties.value(QStringLiteral("primaryText")), QStringLiteral("自动换一条"));
    answer(QStringLiteral("dismiss"));

    // Equal delays go by name; the home proxy is never suggested.
    clock->advance(25 * kHour);
    // Now both readings of HK 04 are stale. HK 01 has the best delay, 1 ms, but is the home proxy,
    // which leaves HK 02 and HK 03 level at 80 ms.
    recent.remove(QStringLiteral("http://127.0.0.1:2/other|HK 04"));
    measured(QStringLiteral("HK 01"), 1);
    service.submitLinePrompt(request(9));
    ASSERT_TRUE(shown());
    EXPECT_TRUE(body().contains(QStringLiteral("\n\nHK 02\n\n"))) << body().toStdString();
    answer(QStringLiteral("confirmSwitch"));
    // The switch runs in a coroutine, so the test waits for its record instead of expecting it as
    // soon as the answer returns.
    ASSERT_TRUE(test::waitUntil([&] { return !switches.isEmpty(); }));
    EXPECT_EQ(switches, QStringList{QStringLiteral("HK=HK 02")});
    EXPECT_FALSE(service.pending());
    // The state is loaded afresh from the preferences, which shows that the switch was stored and
    // not just remembered by the service.
    EXPECT_TRUE(isSwitchedAwayFrom(loadLineRecommendationState(clock->nowMs()), 9, clock->nowMs()));
}

TEST_F(LineRecommendationTest, WithNothingRecentTheDialogOffersTheLinesPage)
{
    delays[kRecommendationUrl][QStringLiteral("HK 02")] = 50; // no recent success
    service.submitLinePrompt(request());
    ASSERT_TRUE(shown());
    EXPECT_EQ(body(), QStringLiteral("当前网络到这条线路多次连接异常。\n\n建议稍后重试，或在线路页手动选择其他线路。你可以随时改回原线路。"));
    EXPECT_EQ(shown()->properties.value(QStringLiteral("primaryText")), QStringLiteral("去线路页"));
    answer(QStringLiteral("openLineList"));
    EXPECT_EQ(pageOpened, 1);
    EXPECT_TRUE(logged(QStringLiteral("[line-recommendation] manual_line_list_suggested line_id=5")));
}

TEST_F(LineRecommendationTest, AnAnswerQuietsAllLinesForADayAndItsLineForAWeek)
{
    service.submitLinePrompt(request(5));
    answer(QStringLiteral("dismiss"));
    EXPECT_TRUE(logged(QStringLiteral("[line-recommendation] prompt_dismissed line_id=5")));

    clock->advance(23 * kHour);
    service.submitLinePrompt(request(6, QStringLiteral("HK 02")));
    EXPECT_FALSE(shown());
    EXPECT_TRUE(logged(QStringLiteral("[line-recommendation] prompt_suppressed_cooldown line_id=6 reason=global_24h")));

    clock->advance(2 * kHour);
    service.submitLinePrompt(request(5));
    EXPECT_FALSE(shown());
    EXPECT_TRUE(logged(QStringLiteral("[line-recommendation] prompt_suppressed_cooldown line_id=5 reason=line_7d")));
    service.submitLinePrompt(request(6, QStringLiteral("HK 02")));
    ASSERT_TRUE(shown()) << "another line may be asked about";
    answer(QVariant());

    clock->advance(7 * 24 * kHour);
    service.submitLinePrompt(request(5));
    EXPECT_TRUE(shown()) << "a week later";
}

TEST_F(LineRecommendationTest, ATapOutsideQuietsOnlyThatLineUntilTheServiceStops)
{
    service.submitLinePrompt(request(5));
    answer(QVariant());
    EXPECT_TRUE(logged(QStringLiteral("[line-recommendation] prompt_dismissed_session_only line_id=5")));
    // Accepts a missing key as well as an empty value as proof that nothing was stored.
    EXPECT_TRUE(prefs.getString(QString::fromLatin1(kLineRecommendationStateKey)).value_or(QString()).isEmpty())
        << "nothing is stored";
    service.submitLinePrompt(request(5));
    EXPECT_TRUE(logged(QStringLiteral("[line-recommendation] prompt_suppressed_cooldown line_id=5 reason=session_dismissed")));
    service.submitLinePrompt(request(6, QStringLiteral("HK 02")));
    ASSERT_TRUE(shown()) << "no 24-hour period began";
    answer(QVariant());

    service.stopLineRecommendation();
    service.startLineRecommendation();
    service.submitLinePrompt(request(5));
    EXPECT_TRUE(shown());
}

TEST_F(LineRecommendationTest, TheProxyOffAHiddenWindowAndANetworkChangeHoldPromptsBack)
{
    // With the proxy off the prompt is dropped, not postponed: pending() is empty afterwards, in
    // contrast to the hidden window below.
    running = false;
    service.submitLinePrompt(request());
    EXPECT_TRUE(logged(QStringLiteral("[line-recommendation] suppressed_vpn_not_started reason=no_candidate line_id=5")));
    EXPECT_FALSE(service.pending());

    running = true;
    lifecycle.set(AppLifecycleState::hidden);
    service.submitLinePrompt(request());
    EXPECT_FALSE(shown());
    EXPECT_TRUE(service.pending()) << "it waits while hidden";
    // Coming back to the foreground starts a quiet period of its own, so the waiting prompt is put
    // off again instead of appearing at once.
    lifecycle.set(AppLifecycleState::resumed);
    EXPECT_TRUE(logged(QStringLiteral("[line-recommendation] network_quiet reason=app_resumed")));
    EXPECT_TRUE(logged(QStringLiteral("[line-recommendation] prompt_delayed_network_quiet line_id=5 retry_in_sec=89")));
    // The edge is checked to the millisecond: no dialog at 89,999 ms, and one at 90,000 ms.
    clock->advance(90 * kRecommendationSec - 1);
    EXPECT_FALSE(shown());
    clock->advance(1);
    ASSERT_TRUE(shown()) << "shown once the quiet ends";

    // A network change closes it, stores nothing and asks again 90 s later.
    service.enterNetworkQuiet(QStringLiteral("network_change"));
    EXPECT_FALSE(dialogs.last().open);
    // The service has let go of the closed dialog but still holds the prompt, which is what lets
    // it ask again later.
    EXPECT_FALSE(service.isBusy());
    EXPECT_TRUE(service.pending());
    EXPECT_TRUE(prefs.getString(QString::fromLatin1(kLineRecommendationStateKey)).value_or(QString()).isEmpty());
    clock->advance(90 * kRecommendationSec);
    ASSERT_TRUE(shown());
    // Two requests in all: the one that was closed and its repeat.
    EXPECT_EQ(dialogs.size(), 2);
}

TEST_F(LineRecommendationTest, AManualChoiceOrAnUnusableAccountRemovesThePrompt)
{
    service.submitLinePrompt(request());
    ASSERT_TRUE(shown());
    // The group decides, not the proxy: a choice in JP leaves a prompt about HK alone.
    service.dismissPromptOnManualChange(QStringLiteral("JP"), QStringLiteral("JP 01"));
    EXPECT_TRUE(shown()) << "another group's choice";
    service.dismissPromptOnManualChange(QStringLiteral("HK"), QStringLiteral("HK 03"));
    EXPECT_FALSE(shown());
    EXPECT_FALSE(service.pending());
    EXPECT_TRUE(logged(QStringLiteral("[line-recommendation] dismissed_by_manual_change group=HK proxy=HK 03 line_id=5")));

    // 25 hours rule out the general quiet as a cause, whatever the removal above did or did not
    // start.
    clock->advance(25 * kHour);
    service.submitLinePrompt(request(6, QStringLiteral("HK 02")));
    ASSERT_TRUE(shown());
    // Nothing is called on the service here; it reacts to the change of status by itself.
    subscriptionRevisionCoordinator().heartbeatAccountStatus().set(QStringLiteral("disabled"));
    EXPECT_FALSE(shown()) << "a disabled account closes the dialog";
    EXPECT_FALSE(service.pending());
    EXPECT_TRUE(logged(QStringLiteral("[line-recommendation] suppressed_account_unavailable reason=disabled")));
    service.submitLinePrompt(request(7, QStringLiteral("HK 03")));
    EXPECT_FALSE(shown());
}

TEST_F(LineRecommendationTest, DeadCandidatesAreSkippedForADayAndAtMost120AreKept)
{
    measured(QStringLiteral("HK 02"), 10);
    measured(QStringLiteral("HK 03"), 90);
    // HK 02 is the fastest at 10 ms, so the suggestion of HK 03 at 90 ms can only come from this
    // entry.
    service.cacheDeadCandidate(6, QStringLiteral("HK 02"));
    EXPECT_TRUE(logged(QStringLiteral("[line-recommendation] candidate_dead_cached line_id=6 proxy=HK 02")));
    service.submitLinePrompt(request());
    EXPECT_TRUE(body().contains(QStringLiteral("HK 03")));
    answer(QVariant());
    // HK 02 and X0 to X129 make 131 entries, so eleven must go: HK 02 and X0 to X9. The clock
    // moves 1 ms before each one so that their ages differ.
    for (int i = 0; i < 130; ++i) {
        clock->advance(1);
        service.cacheDeadCandidate(i, QStringLiteral("X%1").arg(i));
    }
    EXPECT_EQ(service.deadCandidateCount(), 120);
    EXPECT_FALSE(service.isCandidateDead(QStringLiteral("HK 02"), clock->nowMs())) << "the oldest went first";
    EXPECT_TRUE(service.isCandidateDead(QStringLiteral("X129"), clock->nowMs()));
    // The later time is passed in and the clock stays put, so the entry expires by comparison and
    // needs no timer.
    EXPECT_FALSE(service.isCandidateDead(QStringLiteral("X129"), clock->nowMs() + 25 * kHour));
}

// Uses a real failover manager, because the quiet after a start is measured from the manager's
// runningSinceMs and reported among its events.
TEST(LineRecommendationRaise, APromptSoonAfterTheProxyStartedIsOnlyAnEvent)
{
    test::TempAppRoot root;
    test::ScopedFakeClock clock;
    test::MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::FakeAppLifecycle lifecycle;
    const ScopedOverride<AppLifecycle *> useLifecycle{installedAppLifecycle(), &lifecycle};
    CoreInvokeHealth health;
    CoreIpcClient ipc(makeCoreSocketPath(root.path(), root.path()).value(), &health);
    CoreClient client(ipc);
    ProviderContainer container;
    // Plain base-class hooks. The manager is given their address, so they are declared before it
    // and outlive it.
    RegionFailoverHooks quiet;
    RegionFailoverManager manager(container, client, &quiet);
    manager.start();
    container.set(runTimeProvider, std::optional<qint64>(1));
    (void)manager.isManagerActive();
    ASSERT_TRUE(manager.runningSinceMs());

    LineRecommendationService service;
    LineRecommendationPorts ports;
    ports.proxyRunning = [] { return true; };
    ports.accountGate = [] { return AccountGate{}; };
    // Without a dialog context an accepted prompt stays pending, so its fields can be read below.
    ports.hasDialogContext = [] { return false; };
    service.setPorts(ports);
    service.startLineRecommendation();
    const auto state = std::make_shared<FailoverGroupState>(FailoverGroupState::fresh(QStringLiteral("HK 01"), 5));

    clock->advance(30 * kRecommendationSec);
    service.raiseLinePrompt(manager, QStringLiteral("HK"), QStringLiteral("no_candidate"), state, std::nullopt);
    EXPECT_FALSE(service.pending());
    ASSERT_FALSE(manager.recentEvents.value().isEmpty());
    // The list has its newest event in front, so first() is the one just raised.
    const FailoverEvent event = manager.recentEvents.value().first();
    EXPECT_EQ(event.name, QStringLiteral("severe_suppressed_post_start_quiet"));
    EXPECT_EQ(event.fields, (Json{{"line_id", 5}, {"reason", "no_candidate"}}));

    // 30 s and 31 s make 61 s since the start, and the same call now gets through.
    clock->advance(31 * kRecommendationSec);
    service.raiseLinePrompt(manager, QStringLiteral("HK"), QStringLiteral("no_candidate"), state, std::nullopt);
    ASSERT_TRUE(service.pending()) << "61 s after the start it is processed (and waits for a window)";
    EXPECT_EQ(service.pending()->lineId, 5);
    EXPECT_EQ(service.pending()->homeProxy, QStringLiteral("HK 01"));
    service.stopLineRecommendation();
    manager.resetFailoverManagerOnLogout();
}

} // namespace
