#pragma once

// The app controller's neighbours as the running app answers them: the
// account gate says why the account cannot start the proxy (AuthService
// records a block there), and the installed subscription service gives the
// session generation and the fetch the apply's self-healing runs. The rest
// stays the controller's own (the session, the profile re-download and the
// refresh after an apply); the runtime adds the core restart and TUN.
//
// Installed before the app controller's runtime is made: the runtime keeps
// what it finds installed as the rest of its neighbours.

#include "controller/controller_neighbours.h"

namespace bw {

class AppControllerNeighbours final : public ControllerNeighbours
{
public:
    std::optional<BlockReason> accountUnavailableReason() const override;
    // The installed service's; without one the default's.
    qint64 sessionGeneration() const override;
    // The installed service's coalesced fetch; a document that is not text
    // comes back as a failure text. Without a service the default's.
    QCoro::Task<std::optional<QString>> refreshSubscriptionConfig() override;
};

} // namespace bw
