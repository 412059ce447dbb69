// The step after each return to the foreground: its order, its conditions,
// and that one failing hook does not stop the rest. Then the one lifecycle
// observer: what each state pauses or resumes, in which order, and that a
// return from inactive starts nothing twice.

#include "account/auth_service.h"
#include "account/lan_quota_enforcer.h"
#include "diagnostics/lan_client_tracker.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "shell/app_resume_step.h"
#include "shell/app_resume_step_observer.h"
#include "shell/shell_observer_actions.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"
#include "system_proxy/proxy_conflict_detector.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace bw;
using namespace bw::test;

namespace {

// Stands in for the app behind the resume step: each action hook notes a word, and the two
// condition hooks answer from the fields. The hooks capture this, so the recorder must stay in
// place while they are in use, and a field changed after hooks() still takes effect.
struct Recorder
{
    QStringList calls;
    bool mounted = true;
    bool signedIn = true;

    AppResumeHooks hooks()
    {
        AppResumeHooks h;
        h.recheckPublicIp = [this] { calls << QStringLiteral("ip"); };
        h.envBlockerScanOnResume = [this] { calls << QStringLiteral("env"); };
        h.rootMounted = [this] { return mounted; };
        // A forced refresh is noted as "admin!". The expected lists hold the plain word, so a
        // resume that forced the refresh would fail.
        h.refreshIsAdmin = [this](bool force) { calls << (force ? QStringLiteral("admin!") : QStringLiteral("admin")); };
        h.signedIn = [this] { return signedIn; };
        h.refreshSession = [this] { calls << QStringLiteral("session"); };
        h.checkPendingPurchaseIntent = [this] { calls << QStringLiteral("intent"); };
        return h;
    }
};

TEST(AppResumeStep, RunsItsStepsInOrderUnderTheirConditions)
{
    struct Row
    {
        const char *name;
        NetworkDetectionState detection;
        bool mounted;
        bool signedIn;
        QStringList calls;
    };
    // The default-built value is enough, because the step is expected to look at whether an
    // address is present.
    IpInfo known;
    // The first row meets every condition and so shows the full order. The second drops only the
    // public-IP check. The third has a check running, no root and nobody signed in, and is left
    // with the environment scan, the one step found in all three rows.
    const Row rows[] = {
        {"nothing known yet, signed in", {false, std::nullopt}, true, true,
         {QStringLiteral("ip"), QStringLiteral("env"), QStringLiteral("admin"), QStringLiteral("session"),
          QStringLiteral("intent")}},
        {"an address known", {false, known}, true, true,
         {QStringLiteral("env"), QStringLiteral("admin"), QStringLiteral("session"), QStringLiteral("intent")}},
        {"a check running, root gone, signed out", {true, std::nullopt}, false, false, {QStringLiteral("env")}},
    };
    ProxyConflictDetector detector;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new container and recorder for each row keep the detection state and the noted calls
        // of one row out of the next.
        ProviderContainer container;
        container.set(networkDetectionProvider, row.detection);
        Recorder r;
        r.mounted = row.mounted;
        r.signedIn = row.signedIn;
        runAppResumeStep(container, detector, r.hooks());
        EXPECT_EQ(r.calls, row.calls);
    }

    // Without its hook the public-IP check is asked through its counter; a
    // throwing hook is logged and the later steps still run.
    ProviderContainer container;
    container.set(networkDetectionProvider, NetworkDetectionState{false, std::nullopt});
    QStringList lines;
    setAppLogListSink([&](const Log &l) { lines.append(l.payload); });
    Recorder r;
    AppResumeHooks hooks = r.hooks();
    // An empty function takes the recorder's hook away, so "ip" can no longer be noted and the
    // request has to show in checkIpNumProvider.
    hooks.recheckPublicIp = {};
    hooks.envBlockerScanOnResume = [] { throw std::runtime_error("scanner gone"); };
    runAppResumeStep(container, detector, hooks);
    // The sink holds a reference to the local list, so it is removed before that list goes out of
    // scope.
    setAppLogListSink({});
    EXPECT_EQ(container.read(checkIpNumProvider), 1);
    // "env" is missing because the throwing hook replaced the one that notes it. The three later
    // steps keep their order.
    EXPECT_EQ(r.calls, QStringList({QStringLiteral("admin"), QStringLiteral("session"), QStringLiteral("intent")}));
    EXPECT_TRUE(lines.contains(QStringLiteral("[APP] [app-resume] environment scan failed: scanner gone")))
        << lines.join(QLatin1Char('\n')).toStdString();
}

// Doubles of the five services, each noting its call in one list; the frame
// is drawn when the test says so.
struct ObservedServices
{
    QStringList calls;
    std::vector<std::function<void()>> waitingForFrame;

    // The returned closures point back to this object, so it has to outlive the observer that
    // receives them. They keep the text as a bare pointer, which works because note is given
    // string literals.
    AppLifecycleTargets targets()
    {
        AppLifecycleTargets t;
        const auto note = [this](const char *what) { return [this, what] { calls << QString::fromLatin1(what); }; };
        t.pauseLanClients = note("tracker.pause");
        t.resumeLanClients = note("tracker.resume");
        t.pauseLanQuota = note("quota.pause");
        t.resumeLanQuota = note("quota.resume");
        t.pauseConflictScans = note("detector.pause");
        t.resumeConflictScans = note("detector.resume");
        t.resumeRendering = note("rendering.resume");
        t.runFollowUps = note("followUps");
        // The callback is stored instead of run, which lets a test look at the calls between the
        // resume and its follow-ups.
        t.afterNextFrame = [this](std::function<void()> run) {
            calls << QStringLiteral("(waits for a frame)");
            waitingForFrame.push_back(std::move(run));
        };
        return t;
    }
    void drawFrame()
    {
        // The list is emptied before the callbacks run. One that asks for another frame is then
        // kept for the next drawFrame, and the loop does not walk a vector that is growing.
        auto due = std::exchange(waitingForFrame, {});
        for (const auto &run : due)
            run();
    }
};

TEST(AppLifecycleObserver, EachStateLogsItsNameAndPausesOrResumesInOrder)
{
    const QStringList resumes = {QStringLiteral("tracker.resume"), QStringLiteral("quota.resume"),
                                 QStringLiteral("detector.resume"), QStringLiteral("rendering.resume"),
                                 QStringLiteral("(waits for a frame)")};
    // The pauses keep the order of the resumes but end at the detector: a pause neither touches
    // rendering nor asks for a frame.
    const QStringList pauses = {QStringLiteral("tracker.pause"), QStringLiteral("quota.pause"),
                                QStringLiteral("detector.pause")};
    struct Row
    {
        AppLifecycleState state;
        const char *line;
        QStringList calls;
    };
    // The inactive row expects its log line but no calls. A loss of focus is noted and pauses
    // nothing.
    const Row rows[] = {
        {AppLifecycleState::resumed, "[lifecycle] resumed", resumes},
        {AppLifecycleState::hidden, "[lifecycle] hidden", pauses},
        {AppLifecycleState::paused, "[lifecycle] paused", pauses},
        {AppLifecycleState::detached, "[lifecycle] detached", pauses},
        {AppLifecycleState::inactive, "[lifecycle] inactive", {}},
    };
    QStringList lines;
    setAppLogListSink([&](const Log &l) { lines.append(l.payload); });
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line);
        // Each row starts from the other side, so the fake announces a change.
        FakeAppLifecycle lifecycle(row.state == AppLifecycleState::resumed ? AppLifecycleState::hidden
                                                                           : AppLifecycleState::resumed);
        ObservedServices services;
        // Declared after the lifecycle and the services, the observer is destroyed before both, so
        // it never holds a target that is gone.
        AppLifecycleObserver observer(lifecycle, services.targets());
        // Clearing after the construction leaves exactly the line of the one change to compare.
        lines.clear();
        lifecycle.set(row.state);
        EXPECT_EQ(lines, QStringList({QStringLiteral("[APP] ") + QString::fromLatin1(row.line)}));
        // Compared before the frame is drawn: a resume must so far have asked for the frame only,
        // with "followUps" still absent.
        EXPECT_EQ(services.calls, row.calls);
        services.drawFrame();
        if (row.state == AppLifecycleState::resumed) {
            EXPECT_EQ(services.calls.last(), QStringLiteral("followUps"));
            // The second frame finds the waiting list empty, so the count stays at 1 unless the
            // first run queued itself again.
            services.drawFrame();
            EXPECT_EQ(services.calls.count(QStringLiteral("followUps")), 1) << "one run per resume";
        }
    }
    setAppLogListSink({});
}

TEST(AppLifecycleObserver, AFailingServiceIsLoggedAndTheOthersStillRun)
{
    // Starting from hidden makes the step to resumed a real change that the fake announces.
    FakeAppLifecycle lifecycle(AppLifecycleState::hidden);
    ObservedServices services;
    AppLifecycleTargets targets = services.targets();
    targets.resumeLanQuota = [] { throw std::runtime_error("quota gone"); };
    targets.afterNextFrame = {};
    FakeClock fake;
    // The clock is replaced before the observer exists, because the fallback without a frame
    // source waits on a timer. Being declared later, the observer is also gone before the fake
    // clock is.
    const ScopedOverride useClock(installedClock(), &fake);
    QStringList lines;
    setAppLogListSink([&](const Log &l) { lines.append(l.payload); });
    // The optional lets the test destroy the observer halfway while the lifecycle and the services
    // live on.
    std::optional<AppLifecycleObserver> observer(std::in_place, lifecycle, std::move(targets));
    lifecycle.set(AppLifecycleState::resumed);
    // "quota.resume" is missing because the throwing target took its place, and "followUps"
    // because the fake clock has not moved yet.
    EXPECT_EQ(services.calls, QStringList({QStringLiteral("tracker.resume"), QStringLiteral("detector.resume"),
                                           QStringLiteral("rendering.resume")}));
    EXPECT_TRUE(lines.contains(QStringLiteral("[APP] [lifecycle] LAN quota resume failed: quota gone")))
        << lines.join(QLatin1Char('\n')).toStdString();
    // Without a frame source the step runs on the next turn, and not at all
    // once the observer is gone.
    fake.advance(0);
    EXPECT_EQ(services.calls.last(), QStringLiteral("followUps"));
    // Going away and back queues a second run of the follow-ups. The observer is destroyed before
    // the clock turns, so the count below must stay at 1.
    lifecycle.set(AppLifecycleState::hidden);
    lifecycle.set(AppLifecycleState::resumed);
    observer.reset();
    fake.advance(0);
    EXPECT_EQ(services.calls.count(QStringLiteral("followUps")), 1);
    setAppLogListSink({});
}

// The shell's observer over the real services: the LAN quota's scan timer
// and the detector's periodic scan are paused while the app is away, and a
// return from inactive without a pause starts neither a second time.
TEST(AppLifecycleObserver, TheShellsObserverStartsNothingTwice)
{
    FakeClock fake;
    // The overrides come before the services are built, so that the timers they start land on the
    // fake clock and can be counted.
    const ScopedOverride useClock(installedClock(), &fake);
    MemoryPreferences prefs;
    const ScopedOverride<Preferences *> usePrefs(installedPreferences(), &prefs);
    LanClientSource feed;
    const ScopedOverride<LanClientSource *> useFeed(installedLanClientSource(), &feed);
    UserInfo user;
    user.id = 1;
    // Two devices on the account and the two LAN clients set below make 4 against a limit of 3.
    // That one client too many is what gets the quota scan scheduled.
    user.deviceLimit = 3;
    user.deviceCount = 2;
    // AuthService is a single shared instance, so the user set here is taken out again at the end,
    // or it would leak into later tests.
    AuthService::instance().setCurrentUser(user);
    const QDateTime seen = QDateTime::fromMSecsSinceEpoch(fake.nowMs());
    feed.lanClients().set({LanClient{QStringLiteral("192.168.1.10"), seen, seen, 0, 0},
                           LanClient{QStringLiteral("192.168.1.20"), seen.addSecs(1), seen, 0, 0}});
    LanQuotaEnforcer quota;
    quota.start();
    ASSERT_TRUE(quota.isScanScheduled()) << "one client over the limit";

    ProviderContainer container;
    // Marked as having a check running, so the resume step has no public-IP check to ask for here.
    container.set(networkDetectionProvider, NetworkDetectionState{true, std::nullopt});
    container.set(coreStatusProvider, CoreStatus::connected);
    int classifications = 0;
    // The classifier stands for the real check and counts its runs, so the counter shows how many
    // scans got as far as classifying.
    ProxyConflictDetector detector([&classifications]() -> QCoro::Task<ProxyConflictVerdict> {
        ++classifications;
        co_return ProxyConflictVerdict::of(ConflictState::clean);
    });
    detector.start(container);
    ASSERT_TRUE(detector.periodicScansArmed());

    FakeAppLifecycle lifecycle;
    LanClientTracker tracker;
    int frames = 0;
    // The frame source counts the request and runs the callback at once, so the resume step runs
    // inside lifecycle.set(resumed) and needs no drawn frame.
    ShellObserverActions actions(container, detector, lifecycle, {},
                                 [&frames](std::function<void()> run) {
                                     ++frames;
                                     run();
                                 });
    LanLifecycleServices lan;
    // These closures hold the tracker and the quota by reference. Both were declared before
    // actions and so outlive it.
    lan.pauseClients = [&tracker] { tracker.pause(); };
    lan.resumeClients = [&tracker] { tracker.resume(); };
    lan.pauseQuota = [&quota] { quota.pause(); };
    lan.resumeQuota = [&quota] { quota.resume(); };
    // The LAN services are handed over before the observation starts, so that the first change to
    // hidden already reaches them.
    actions.setLanServices(std::move(lan));
    actions.observeLifecycle();

    lifecycle.set(AppLifecycleState::hidden);
    EXPECT_FALSE(quota.isScanScheduled());
    EXPECT_TRUE(quota.isPaused());
    EXPECT_TRUE(detector.paused());
    EXPECT_FALSE(detector.periodicScansArmed());
    // A whole scan interval passes while the detector is paused. A timer left armed would have
    // raised the count to 2.
    fake.advance(kConflictScanIntervalMs);
    EXPECT_EQ(classifications, 1) << "only the start's scan";

    lifecycle.set(AppLifecycleState::resumed);
    // The number of timers after a real return is the baseline. If the focus change below started
    // a scan a second time, the extra timer would raise it.
    const int timersAfterTheReturn = fake.pendingTimers();
    lifecycle.set(AppLifecycleState::inactive);
    lifecycle.set(AppLifecycleState::resumed);
    EXPECT_TRUE(quota.isScanScheduled());
    EXPECT_TRUE(detector.periodicScansArmed());
    EXPECT_EQ(fake.pendingTimers(), timersAfterTheReturn);
    EXPECT_EQ(frames, 1) << "the return from hidden asks for its step; a focus return is no resume";
    // The resume step scanned (the last scan was 5 min old).
    runTask(detector.scanProxyConflicts(QStringLiteral("dashboard")));
    // One scan from the start, one from the resume step and the one just asked for make 3. The
    // return from inactive added none.
    EXPECT_EQ(classifications, 3);

    actions.stopServices();
    lifecycle.set(AppLifecycleState::hidden);
    // The quota was running before the stop and is still scheduled after a change to hidden, so
    // the change no longer reached it.
    EXPECT_TRUE(quota.isScanScheduled()) << "a stopped observer pauses nothing";
    EXPECT_EQ(lifecycle.observerCount(), 0);
    quota.stop();
    AuthService::instance().setCurrentUser(std::nullopt);
}

} // namespace
