// The core configuration model, as stored and as the core reports it.

#include "models/records/clash_config.h"
#include "record_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    bw::fuzz::checkRoundTrip(
        data, size, [](const bw::Json &j) { return bw::clashConfigFromJson(j); },
        [](const bw::ClashConfig &c) { return bw::clashConfigToJson(c); });
    return 0;
}
