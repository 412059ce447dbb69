#pragma once

// The observer hosts' calls that the shell itself can answer: the one
// lifecycle observer (over the LAN services the composition hands in, the
// proxy-conflict detector, the frame rendering and the resume step) and the
// proxy-conflict detector, started with the root and stopped with it; the administrator refresh through the resume hooks' own
// refreshIsAdmin, and the profile switch's apply through the hook the root
// hands in (startApplyThrough). The other calls keep their defaults until
// their owners extend this.

#include "core/recovery_diagnosis.h"
#include "shell/app_resume_step.h"
#include "shell/app_resume_step_observer.h"
#include "shell/observer_hosts.h"

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class AppController;
class ProxyConflictDetector;

// The LAN client tracker and the LAN quota enforcer live in rooms above the
// shell, so the lifecycle reaches them only through these; an empty call is
// skipped.
struct LanLifecycleServices
{
    std::function<void()> pauseClients;
    std::function<void()> resumeClients;
    std::function<void()> pauseQuota;
    std::function<void()> resumeQuota;
};

// Starts an apply of the current profile and returns at once.
using ObserverApplyStart = std::function<void(bool force)>;

class ShellObserverActions : public ObserverActions
{
public:
    ShellObserverActions(ProviderContainer &container, ProxyConflictDetector &detector, AppLifecycle &lifecycle,
                         AppResumeHooks resumeHooks = {},
                         std::function<void(std::function<void()>)> afterNextFrame = {},
                         ObserverApplyStart applyProfile = {});
    ~ShellObserverActions() override;

    void observeLifecycle() override;
    void attachProxyConflictDetector() override;
    void startEnvBlockerScanner() override;
    void stopServices() override;
    // Empty hooks fall back to the defaults, which log that nobody took the call.
    void refreshIsAdmin(bool force) override;
    void applyProfile(bool force) override;
    // The LAN services the lifecycle pauses and resumes; none until set.
    // Takes effect at the next observeLifecycle.
    void setLanServices(LanLifecycleServices services) { m_lan = std::move(services); }

    // The environment scan's start with the root and stop with it, after the
    // conflict detector's; unset, the start keeps its default.
    void setEnvBlockerScanner(std::function<void()> start, std::function<void()> stop)
    {
        m_envScanStart = std::move(start);
        m_envScanStop = std::move(stop);
    }

private:
    std::function<void()> m_envScanStart;
    std::function<void()> m_envScanStop;
    ProviderContainer &m_container;
    ProxyConflictDetector &m_detector;
    AppLifecycle &m_lifecycle;
    AppResumeHooks m_resumeHooks;
    std::function<void(std::function<void()>)> m_afterNextFrame;
    ObserverApplyStart m_applyProfile;
    LanLifecycleServices m_lan;
    std::unique_ptr<AppLifecycleObserver> m_lifecycleObserver;
    std::optional<ScopedOverride<DiagnosisCheck>> m_recoveryProbe;
};

// The controller's apply with that force; its failure is logged, never thrown.
// The controller must outlive every apply started through it.
ObserverApplyStart startApplyThrough(AppController &controller);

} // namespace bw
