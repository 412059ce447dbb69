#pragma once

// What the app does each time it comes back to the foreground, once the next
// frame is drawn: in a fixed order, the public-IP check when nothing is
// known, the proxy-conflict and environment scans unless one ran within a
// minute, the TUN rights when the root is still mounted, and the session's
// refresh and pending purchase when signed in. The neighbours that own the
// later steps install their hooks; an empty hook is skipped.

#include "platform/state/provider_container.h"

#include <functional>

namespace bw {

class ProxyConflictDetector;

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
// The lifecycle observer (shell/app_resume_step_observer.h) runs it after the
// first frame that follows each resume.
void runAppResumeStep(ProviderContainer &container, ProxyConflictDetector &detector, const AppResumeHooks &hooks);

} // namespace bw
