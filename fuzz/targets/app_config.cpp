// The app configuration, stored as a JSON text in the preferences.

#include "models/records/config.h"
#include "record_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    bw::fuzz::checkRoundTrip(
        data, size, [](const bw::Json &j) { return bw::configFromJson(j); },
        [](const bw::Config &c) { return bw::configToJson(c); });
    return 0;
}
