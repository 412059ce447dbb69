/*
 * Runs the dashboard's start sequence: a proxy conflict scan, a pause, the wait for the onboarding
 * gate, then at most one permission wizard offer per container. Calls to other parts go through
 * the installed neighbours, or through a fallback that shows no wizard when none are installed.
 * The coroutine can outlive the page, so mounted() is asked again after each wait.
 */
#include "pages/dashboard/dashboard_startup.h"

#include "models/state/macos_admin_state_provider.h"
#include "pages/dashboard/tun_authorization_prompt.h"
#include "platform/clock.h"
#include "platform/state/provider_container.h"
#include "system_proxy/permission_wizard.h"
#include "system_proxy/proxy_conflict_detector.h"

namespace bw {
namespace {

// Here the gate opens at once and the wizard counts as suppressed, so the start sequence ends
// without touching the TUN prompt. The conflict scan does real work, and AppDashboardNeighbours
// uses it too.
class AbsentNeighbours final : public DashboardNeighbours
{
public:
    void scanProxyConflictsFromDashboard() override
    {
        ProxyConflictDetector &detector = proxyConflictDetector();
        // A QCoro task starts at once and runs on after its Task object is gone, so the scan is
        // not awaited and its verdict is not used here.
        if (detector.started())
            QCoro::Task<ProxyConflictVerdict> scan = detector.scanProxyConflictsFromDashboard();
    }
    QCoro::Task<> waitForOnboardingGate() override { co_return; }
    QCoro::Task<PermissionWizardResult> maybeShowPermissionWizard(bool) override
    {
        co_return PermissionWizardResult::suppressedByGuard;
    }
};

constexpr qint64 kWizardDelayMs = 1500;

// The dashboard is made again whenever the user comes back to it; the
// wizard's own answers (a dialog already open, a dismissal) defer it to the
// next launch, so a launch makes one offer at most.
const StateProvider<bool> postStartWizardOfferedProvider{"postStartWizardOfferedProvider", false,
                                                         Lifetime::lasting};

AbsentNeighbours &absentNeighbours()
{
    static AbsentNeighbours absent;
    return absent;
}

} // namespace

DashboardNeighbours &dashboardNeighbours()
{
    return installedDashboardNeighbours().currentOr(absentNeighbours());
}

void AppDashboardNeighbours::scanProxyConflictsFromDashboard()
{
    absentNeighbours().scanProxyConflictsFromDashboard();
}

QCoro::Task<> AppDashboardNeighbours::waitForOnboardingGate()
{
    // The permission wizard never opens over the first-run tour.
    if (m_onboardingGate)
        co_await m_onboardingGate();
}

QCoro::Task<PermissionWizardResult> AppDashboardNeighbours::maybeShowPermissionWizard(bool forced)
{
    return bw::maybeShowPermissionWizard(PermissionWizardHooks::real(m_container), forced);
}

// container is held by reference across every wait and must outlive the coroutine; mounted is kept
// in the coroutine's own frame.
QCoro::Task<> runDashboardStartup(ProviderContainer &container, std::function<bool()> mounted)
{
    dashboardNeighbours().scanProxyConflictsFromDashboard();
    co_await clock().sleep(kWizardDelayMs);
    if (!mounted())
        co_return;
    co_await dashboardNeighbours().waitForOnboardingGate();
    if (!mounted() || container.read(postStartWizardOfferedProvider))
        co_return;
    // Set before the wizard is awaited, so a second dashboard that gets here while the dialog is
    // open finds the flag and stops.
    container.set(postStartWizardOfferedProvider, true);
    const PermissionWizardResult result = co_await dashboardNeighbours().maybeShowPermissionWizard(false);
    // Only a skipped wizard dismisses the TUN prompt as well; every other result leaves it alone.
    if (!mounted() || result != PermissionWizardResult::skipped)
        co_return;
    dismissTunAuthPrompt(container);
}

} // namespace bw
