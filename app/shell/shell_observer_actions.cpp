#include "shell/shell_observer_actions.h"

#include "controller/app_controller.h"
#include "core/recovery_diagnosis.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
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
    m_detector.followLifecycle(m_lifecycle);
    m_resumeWatch = std::make_unique<AppResumeWatch>(m_container, m_detector, m_lifecycle, m_resumeHooks,
                                                     m_afterNextFrame);
    QObject::disconnect(m_foreground);
    m_foreground = QObject::connect(&m_lifecycle, &AppLifecycle::stateChanged, [this](AppLifecycleState state) {
        if (!m_foregroundFollower || state == AppLifecycleState::inactive)
            return;
        try {
            m_foregroundFollower(state == AppLifecycleState::resumed);
        } catch (...) {
            appLog(QStringLiteral("[lifecycle] foreground follower failed: ") + exceptionText(std::current_exception()),
                   LogLevel::warning);
        }
    });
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
    QObject::disconnect(m_foreground);
    m_resumeWatch.reset();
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
