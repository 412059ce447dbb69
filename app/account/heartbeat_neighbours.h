#pragma once

// The revision coordinator's heartbeat as the running app wires it: the
// request goes through the API client, the reply's account fields go to the
// signed-in user, and the schedule follows the app controller's attach.

#include "config/subscription_revision_coordinator.h"

#include <functional>
#include <utility>

namespace bw {

class SessionRevisionNeighbours final : public RevisionCoordinatorNeighbours
{
public:
    // attached answers whether the app controller has finished its
    // initialisation; without it the controller counts as not attached.
    explicit SessionRevisionNeighbours(std::function<bool()> attached = {}) : m_attached(std::move(attached)) {}

    QCoro::Task<HeartbeatReply> sendHeartbeat() override;
    void applyHeartbeatUserFields(const Json &data) override;
    bool appControllerInitialised() const override { return m_attached && m_attached(); }

private:
    std::function<bool()> m_attached;
};

} // namespace bw
