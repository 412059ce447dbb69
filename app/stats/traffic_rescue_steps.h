#pragma once

// The local-data rescue's steps as the running app has them: the account
// room's own, and the purge of every usage sample through the traffic
// recorder, which sits above the account room.

#include "account/local_rescue.h"

namespace bw {

class TrafficRecorderRescueSteps : public LocalRescueSteps
{
public:
    // Queued after the recorder's pending file work; true when verified gone.
    QCoro::Task<bool> purgeAllTrafficSamples() override;
};

} // namespace bw
