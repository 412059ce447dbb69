#include "shell/app_resume_step.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "platform/clock.h"
#include "system_proxy/proxy_conflict_detector.h"

#include <exception>

namespace bw {

namespace {

template <class F>
void step(const char *what, F &&f)
{
    try {
        f();
    } catch (...) {
        appLog(QStringLiteral("[app-resume] ") + QString::fromUtf8(what) + QStringLiteral(" failed: ") +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
    }
}

} // namespace

void runAppResumeStep(ProviderContainer &container, ProxyConflictDetector &detector, const AppResumeHooks &hooks)
{
    step("public-IP recheck", [&] {
        const NetworkDetectionState detection = container.read(networkDetectionProvider);
        if (detection.ipInfo || detection.isLoading)
            return;
        if (hooks.recheckPublicIp)
            hooks.recheckPublicIp();
        else
            container.set(checkIpNumProvider, container.read(checkIpNumProvider) + 1);
    });
    step("conflict rescan", [&] { detector.rescanConflictsOnResume(); });
    step("environment scan", [&] {
        if (hooks.envBlockerScanOnResume)
            hooks.envBlockerScanOnResume();
    });
    step("refreshIsAdmin", [&] {
        if (hooks.refreshIsAdmin && hooks.rootMounted && hooks.rootMounted())
            hooks.refreshIsAdmin(false);
    });
    step("session refresh", [&] {
        if (!hooks.signedIn || !hooks.signedIn())
            return;
        if (hooks.refreshSession)
            hooks.refreshSession();
        if (hooks.checkPendingPurchaseIntent)
            hooks.checkPendingPurchaseIntent();
    });
}

struct AppResumeWatch::State
{
    ProviderContainer *container = nullptr;
    ProxyConflictDetector *detector = nullptr;
    AppResumeHooks hooks;
    std::function<void(std::function<void()>)> afterNextFrame;
    std::unique_ptr<Timer> nextTurn;
};

AppResumeWatch::AppResumeWatch(ProviderContainer &container, ProxyConflictDetector &detector, AppLifecycle &lifecycle,
                               AppResumeHooks hooks, std::function<void(std::function<void()>)> afterNextFrame)
    : m_state(std::make_shared<State>())
{
    m_state->container = &container;
    m_state->detector = &detector;
    m_state->hooks = std::move(hooks);
    m_state->afterNextFrame = std::move(afterNextFrame);
    std::weak_ptr<State> weak = m_state;
    m_connection = QObject::connect(&lifecycle, &AppLifecycle::stateChanged, [weak](AppLifecycleState s) {
        auto state = weak.lock();
        if (!state || s != AppLifecycleState::resumed)
            return;
        auto run = [weak] {
            if (auto alive = weak.lock())
                runAppResumeStep(*alive->container, *alive->detector, alive->hooks);
        };
        if (state->afterNextFrame)
            state->afterNextFrame(run);
        else
            state->nextTurn = clock().singleShot(0, run);
    });
}

AppResumeWatch::~AppResumeWatch()
{
    QObject::disconnect(m_connection);
}

} // namespace bw
