/*
 * Takes in each new request list at once but shows it in two delayed steps: a throttled refresh,
 * then a zero-delay timer that hands the list to the base class.
 */
#include "pages/requests/requests_view_model.h"

#include "models/state/app_state_providers.h"
#include "models/state/throttler.h"

namespace bw {

RequestsViewModel::RequestsViewModel(ProviderContainer &container, QObject *parent) : TrackerListViewModel(parent)
{
    m_latest = container.read(requestsProvider).items();
    setTrackerInfos(m_latest);
    m_subscription = container.listen(
        requestsProvider, [this](const BoundedList<TrackerInfo> &, const BoundedList<TrackerInfo> &next) {
            m_latest = next.items();
            // The throttler keeps this callback outside the view model, so the weak pointer tells
            // it whether the members it would use still exist.
            std::weak_ptr<bool> alive = m_alive;
            throttler().throttle(FunctionTag::requests, [this, alive] {
                if (!alive.expired())
                    refresh();
            }, false, kThrottleMs);
        });
}

RequestsViewModel::~RequestsViewModel()
{
    // A new page within the window must not find its first refresh dropped.
    throttler().cancelThrottle(FunctionTag::requests);
}

void RequestsViewModel::refresh()
{
    if (m_latest == state().trackerInfos)
        return;
    std::weak_ptr<bool> alive = m_alive;
    // Assigning the new timer destroys, and so cancels, one that is still pending.
    m_afterFrame = clock().singleShot(0, [this, alive] {
        if (alive.expired())
            return;
        ++m_refreshes;
        setTrackerInfos(m_latest);
    });
}

} // namespace bw
