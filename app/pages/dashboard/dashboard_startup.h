#pragma once

// What the dashboard asks of its neighbours when it first shows, and the
// start-up run itself. The owners of the onboarding tour and the permission
// wizard live elsewhere and install themselves; until then the tour gate is
// open and the wizard is held back. The conflict scan defaults to the
// process-wide detector, which scans once the root has started it.

#include "system_proxy/connect_button.h"
#include "platform/replaceable.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace bw {

class ProviderContainer;

class DashboardNeighbours
{
public:
    virtual ~DashboardNeighbours() = default;
    // Not awaited by the dashboard.
    virtual void scanProxyConflictsFromDashboard() = 0;
    // Done when no tour is showing, else when the showing tour ends.
    virtual QCoro::Task<> waitForOnboardingGate() = 0;
    virtual QCoro::Task<PermissionWizardResult> maybeShowPermissionWizard(bool forced) = 0;
};

inline Replaceable<DashboardNeighbours *> &installedDashboardNeighbours()
{
    return processWideSlot<DashboardNeighbours *>();
}
DashboardNeighbours &dashboardNeighbours();

// Done when no onboarding tour is showing, else when the showing one ends.
// The tour belongs to a room above the pages, which hands its gate in.
using OnboardingGate = std::function<QCoro::Task<>()>;

// The running app's neighbours: the permission wizard over its root
// container and the onboarding tour's gate (open when empty); the scan as
// without an owner.
class AppDashboardNeighbours final : public DashboardNeighbours
{
public:
    AppDashboardNeighbours(ProviderContainer &container, OnboardingGate onboardingGate)
        : m_container(container), m_onboardingGate(std::move(onboardingGate))
    {
    }
    void scanProxyConflictsFromDashboard() override;
    QCoro::Task<> waitForOnboardingGate() override;
    QCoro::Task<PermissionWizardResult> maybeShowPermissionWizard(bool forced) override;

private:
    ProviderContainer &m_container;
    OnboardingGate m_onboardingGate;
};

// One run per page state, begun after its first frame: the conflict scan,
// then 1.5 s later the tour gate and the permission wizard, offered once per
// container (a launch); a skipped wizard marks the one-time TUN prompt as put
// off. `mounted` is asked before every later step: a page closed meanwhile
// ends the run, and the offer waits for the next page.
QCoro::Task<> runDashboardStartup(ProviderContainer &container, std::function<bool()> mounted);

} // namespace bw
