#pragma once

// What the app does each time it comes back to the foreground, once the next
// frame is drawn: in a fixed order, the public-IP check when nothing is
// known, the proxy-conflict and environment scans unless one ran within a
// minute, the TUN rights when the root is still mounted, and the session's
// refresh and pending purchase when signed in. The neighbours that own the
// later steps install their hooks; an empty hook is skipped.

#include "platform/app_lifecycle.h"
#include "platform/state/provider_container.h"

#include <QMetaObject>

#include <functional>
#include <memory>

namespace bw {

class ProxyConflictDetector;
class Timer;

struct AppResumeHooks
{
    // Empty: the public-IP check is asked through its run counter.
    std::function<void()> recheckPublicIp;
    // With the reason "resume"; the scanner keeps its own 60 s rule.
    std::function<void()> envBlockerScanOnResume;
    std::function<bool()> rootMounted;
    std::function<void(bool force)> refreshIsAdmin;
    std::function<bool()> signedIn;
    // The session refresh with the reason appResume.
    std::function<void()> refreshSession;
    std::function<void()> checkPendingPurchaseIntent;
};

// One run of the step; each hook's failure is logged and the rest still run.
void runAppResumeStep(ProviderContainer &container, ProxyConflictDetector &detector, const AppResumeHooks &hooks);

// Runs the step after every return to the foreground.
class AppResumeWatch final
{
public:
    // afterNextFrame delays a call to just after the next frame; empty means
    // the next turn of the event loop.
    AppResumeWatch(ProviderContainer &container, ProxyConflictDetector &detector, AppLifecycle &lifecycle,
                   AppResumeHooks hooks, std::function<void(std::function<void()>)> afterNextFrame = {});
    ~AppResumeWatch();
    AppResumeWatch(const AppResumeWatch &) = delete;
    AppResumeWatch &operator=(const AppResumeWatch &) = delete;

private:
    struct State;
    std::shared_ptr<State> m_state;
    QMetaObject::Connection m_connection;
};

} // namespace bw
