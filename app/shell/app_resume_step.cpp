#include "shell/app_resume_step.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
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

} // namespace bw
