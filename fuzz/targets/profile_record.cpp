// A profile record, as stored and as carried between the app's parts.

#include "models/records/profile.h"
#include "record_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    bw::fuzz::checkRoundTrip(
        data, size, [](const bw::Json &j) { return bw::profileFromJson(j); },
        [](const bw::Profile &p) { return bw::profileToJson(p); });
    return 0;
}
