#pragma once

// The requests page: the request history of requestsProvider, refreshed at
// most once per 300 ms (the list read when the timer fires and applied on
// the next turn of the loop, after the frame), newest drawn at the top.

#include "pages/connections/tracker_list_view_model.h"
#include "platform/clock.h"
#include "platform/state/provider_container.h"

#include <memory>

namespace bw {

class RequestsViewModel final : public TrackerListViewModel
{
    Q_OBJECT

public:
    static constexpr qint64 kThrottleMs = 300;

    explicit RequestsViewModel(ProviderContainer &container, QObject *parent = nullptr);
    ~RequestsViewModel() override;

    // How many times the shown list was replaced, for tests of the throttle.
    int refreshes() const { return m_refreshes; }

private:
    void refresh();

    QList<TrackerInfo> m_latest;
    Subscription m_subscription;
    std::unique_ptr<Timer> m_afterFrame;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    int m_refreshes = 0;
};

} // namespace bw
