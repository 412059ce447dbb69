#include "shell/shell_observer_actions.h"

#include "controller/app_controller.h"
#include "core/recovery_diagnosis.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "shell/render_pause.h"
#include "system_proxy/proxy_conflict_detector.h"

namespace bw {

ShellObserverActions::ShellObserverActions(ProviderContainer &container, ProxyConflictDetector &detector,
                                           AppLifecycle &lifecycle, AppResumeHooks resumeHooks,
                                           std::function<void(std::function<void()>)> afterNextFrame,
                                           ObserverApplyStart applyProfile)
    : m_container(container), m_detector(detector), m_lifecycle(lifecycle), m_resumeHooks(std::move(resumeHooks)),
      m_afterNextFrame(std::move(afterNextFrame)), m_applyProfile(std::move(applyProfile))
{
}

ShellObserverActions::~ShellObserverActions()
{
    stopServices();
}

void ShellObserverActions::observeLifecycle()
{
    ProxyConflictDetector *detector = &m_detector;
    ProviderContainer *container = &m_container;
    AppLifecycleTargets targets;
    targets.pauseLanClients = m_lan.pauseClients;
    targets.resumeLanClients = m_lan.resumeClients;
    targets.pauseLanQuota = m_lan.pauseQuota;
    targets.resumeLanQuota = m_lan.resumeQuota;
    targets.pauseConflictScans = [detector] { detector->pauseConflictDetector(); };
    targets.resumeConflictScans = [detector] { detector->resumeConflictDetector(); };
    // The window's renderer exists only once the root made one.
    targets.resumeRendering = [] {
        if (RenderPauseController *pause = renderPauseController())
            pause->resumeRendering();
    };
    targets.runFollowUps = [container, detector, hooks = m_resumeHooks] {
        runAppResumeStep(*container, *detector, hooks);
    };
    targets.afterNextFrame = m_afterNextFrame;
    m_lifecycleObserver.reset();
    m_lifecycleObserver = std::make_unique<AppLifecycleObserver>(m_lifecycle, std::move(targets));
}

void ShellObserverActions::attachProxyConflictDetector()
{
    m_detector.start(m_container);
    ProxyConflictDetector *detector = &m_detector;
    m_recoveryProbe.emplace(installedRecoverySystemProxyProbe(),
                            [detector] { return diagnoseProxyConflictsForRecovery(*detector); });
}

void ShellObserverActions::refreshIsAdmin(bool force)
{
    if (!m_resumeHooks.refreshIsAdmin) {
        ObserverActions::refreshIsAdmin(force);
        return;
    }
    m_resumeHooks.refreshIsAdmin(force);
}

void ShellObserverActions::applyProfile(bool force)
{
    if (!m_applyProfile) {
        ObserverActions::applyProfile(force);
        return;
    }
    m_applyProfile(force);
}

void ShellObserverActions::startEnvBlockerScanner()
{
    if (m_envScanStart)
        m_envScanStart();
    else
        ObserverActions::startEnvBlockerScanner();
}

void ShellObserverActions::stopServices()
{
    m_recoveryProbe.reset();
    m_lifecycleObserver.reset();
    m_detector.stop();
    if (m_envScanStop)
        m_envScanStop();
}

ObserverApplyStart startApplyThrough(AppController &controller)
{
    return [&controller](bool force) {
        [](AppController *c, bool forced) -> QCoro::Task<void> {
            ApplyProfileOptions options;
            options.force = forced;
            try {
                (void)co_await c->applyProfile(std::move(options));
            } catch (...) {
                appLog(QStringLiteral("[observer] applyProfile(force=") +
                           (forced ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(") failed: ") +
                           exceptionText(std::current_exception()),
                       LogLevel::warning);
            }
        }(&controller, force);
    };
}

} // namespace bw
