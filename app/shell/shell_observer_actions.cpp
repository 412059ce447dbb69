#include "shell/shell_observer_actions.h"

#include "core/recovery_diagnosis.h"
#include "system_proxy/proxy_conflict_detector.h"

namespace bw {

ShellObserverActions::ShellObserverActions(ProviderContainer &container, ProxyConflictDetector &detector,
                                           AppLifecycle &lifecycle, AppResumeHooks resumeHooks,
                                           std::function<void(std::function<void()>)> afterNextFrame)
    : m_container(container), m_detector(detector), m_lifecycle(lifecycle), m_resumeHooks(std::move(resumeHooks)),
      m_afterNextFrame(std::move(afterNextFrame))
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
}

void ShellObserverActions::attachProxyConflictDetector()
{
    m_detector.start(m_container);
    ProxyConflictDetector *detector = &m_detector;
    m_recoveryProbe.emplace(installedRecoverySystemProxyProbe(),
                            [detector] { return diagnoseProxyConflictsForRecovery(*detector); });
}

void ShellObserverActions::stopServices()
{
    m_recoveryProbe.reset();
    m_resumeWatch.reset();
    m_detector.stop();
}

} // namespace bw
