// The account record, as the service sends it and as the cache keeps it.

#include "account/user_info.h"
#include "record_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    bw::fuzz::checkRoundTrip(
        data, size, [](const bw::Json &j) { return bw::fromJson<bw::UserInfo>(j); },
        [](const bw::UserInfo &u) { return bw::toJson(u); });
    return 0;
}
