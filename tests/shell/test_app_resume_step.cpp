// The step after each return to the foreground: its order, its conditions,
// and that one failing hook does not stop the rest.

#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "shell/app_resume_step.h"
#include "shell/shell_observer_actions.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_clock.h"
#include "system_proxy/proxy_conflict_detector.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace bw;
using namespace bw::test;

namespace {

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
    IpInfo known;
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
    hooks.recheckPublicIp = {};
    hooks.envBlockerScanOnResume = [] { throw std::runtime_error("scanner gone"); };
    runAppResumeStep(container, detector, hooks);
    setAppLogListSink({});
    EXPECT_EQ(container.read(checkIpNumProvider), 1);
    EXPECT_EQ(r.calls, QStringList({QStringLiteral("admin"), QStringLiteral("session"), QStringLiteral("intent")}));
    EXPECT_TRUE(lines.contains(QStringLiteral("[APP] [app-resume] environment scan failed: scanner gone")))
        << lines.join(QLatin1Char('\n')).toStdString();
}

TEST(AppResumeStep, FollowsEveryReturnToTheForeground)
{
    FakeClock fake;
    const ScopedOverride useClock(installedClock(), &fake);
    FakeAppLifecycle lifecycle;
    ProviderContainer container;
    container.set(networkDetectionProvider, NetworkDetectionState{true, std::nullopt});
    ProxyConflictDetector detector;
    Recorder r;
    r.signedIn = false;
    std::optional<AppResumeWatch> watch;
    watch.emplace(container, detector, lifecycle, r.hooks());
    lifecycle.set(AppLifecycleState::hidden);
    fake.advance(0);
    EXPECT_TRUE(r.calls.isEmpty());
    lifecycle.set(AppLifecycleState::resumed);
    EXPECT_TRUE(r.calls.isEmpty()) << "waits for the next turn";
    fake.advance(0);
    EXPECT_EQ(r.calls, QStringList({QStringLiteral("env"), QStringLiteral("admin")}));
    watch.reset();
    lifecycle.set(AppLifecycleState::hidden);
    lifecycle.set(AppLifecycleState::resumed);
    fake.advance(0);
    EXPECT_EQ(r.calls.size(), 2);
}

// The one lifecycle handler tells the background services of later rooms
// when the app leaves and regains the foreground; a merely inactive window
// changes nothing, and once stopped nothing more is told.
TEST(AppResumeStep, TheObserverTellsTheForegroundFollowerOfEachLeaveAndReturn)
{
    FakeClock fake;
    const ScopedOverride useClock(installedClock(), &fake);
    FakeAppLifecycle lifecycle;
    ProviderContainer container;
    container.set(networkDetectionProvider, NetworkDetectionState{true, std::nullopt});
    ProxyConflictDetector detector;
    Recorder r;
    r.signedIn = false;
    QList<bool> told;
    ShellObserverActions actions(container, detector, lifecycle, r.hooks());
    actions.setForegroundFollower([&told](bool foreground) { told << foreground; });
    actions.observeLifecycle();
    for (const AppLifecycleState state : {AppLifecycleState::hidden, AppLifecycleState::resumed,
                                          AppLifecycleState::inactive, AppLifecycleState::paused,
                                          AppLifecycleState::resumed, AppLifecycleState::detached})
        lifecycle.set(state);
    fake.advance(0);
    EXPECT_EQ(told, (QList<bool>{false, true, false, true, false}));
    actions.stopServices();
    lifecycle.set(AppLifecycleState::resumed);
    EXPECT_EQ(told.size(), 5);
}

} // namespace
