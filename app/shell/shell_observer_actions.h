#pragma once

// The observer hosts' calls that the shell itself can answer: the lifecycle
// observer and the proxy-conflict detector, started with the root and
// stopped with it; the administrator refresh through the resume hooks' own
// refreshIsAdmin, and the profile switch's apply through the hook the root
// hands in (startApplyThrough). The other calls keep their defaults until
// their owners extend this.

#include "core/recovery_diagnosis.h"
#include "shell/app_resume_step.h"
#include "shell/observer_hosts.h"

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class AppController;
class ProxyConflictDetector;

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
    // Told true when the app returns to the foreground and false when it is
    // paused, hidden or detached, from observeLifecycle on: the background
    // services of later rooms (the LAN client tracker) pause and resume here.
    void setForegroundFollower(std::function<void(bool foreground)> follower)
    {
        m_foregroundFollower = std::move(follower);
    }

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
    std::unique_ptr<AppResumeWatch> m_resumeWatch;
    std::function<void(bool foreground)> m_foregroundFollower;
    QMetaObject::Connection m_foreground;
    std::optional<ScopedOverride<DiagnosisCheck>> m_recoveryProbe;
};

// The controller's apply with that force; its failure is logged, never thrown.
// The controller must outlive every apply started through it.
ObserverApplyStart startApplyThrough(AppController &controller);

} // namespace bw
