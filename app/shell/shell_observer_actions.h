#pragma once

// The observer hosts' calls that the shell itself can answer: the lifecycle
// observer and the proxy-conflict detector, started with the root and
// stopped with it. The other calls keep their defaults until their owners
// extend this.

#include "core/recovery_diagnosis.h"
#include "shell/app_resume_step.h"
#include "shell/observer_hosts.h"

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class ProxyConflictDetector;

class ShellObserverActions : public ObserverActions
{
public:
    ShellObserverActions(ProviderContainer &container, ProxyConflictDetector &detector, AppLifecycle &lifecycle,
                         AppResumeHooks resumeHooks = {},
                         std::function<void(std::function<void()>)> afterNextFrame = {});
    ~ShellObserverActions() override;

    void observeLifecycle() override;
    void attachProxyConflictDetector() override;
    void stopServices() override;

private:
    ProviderContainer &m_container;
    ProxyConflictDetector &m_detector;
    AppLifecycle &m_lifecycle;
    AppResumeHooks m_resumeHooks;
    std::function<void(std::function<void()>)> m_afterNextFrame;
    std::unique_ptr<AppResumeWatch> m_resumeWatch;
    std::optional<ScopedOverride<DiagnosisCheck>> m_recoveryProbe;
};

} // namespace bw
