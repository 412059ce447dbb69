/*
 * Forwards the rescue's purge; without bw:: the call would recurse into itself.
 */
#include "stats/traffic_rescue_steps.h"

#include "stats/traffic_sample_recorder.h"

namespace bw {

QCoro::Task<bool> TrafficRecorderRescueSteps::purgeAllTrafficSamples()
{
    co_return co_await bw::purgeAllTrafficSamples();
}

} // namespace bw
