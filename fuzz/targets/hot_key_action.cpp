// One element of the stored hot-key table: any JSON either reads as a
// binding or fails with a message, and a binding that reads writes back to
// JSON that reads to the same binding, its modifiers in one stable order.

#include "models/records/hot_key_action.h"
#include "record_round_trip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    bw::fuzz::checkRoundTrip(
        data, size, [](const bw::Json &j) { return bw::fromJson<bw::HotKeyAction>(j); },
        [](const bw::HotKeyAction &a) { return bw::toJson(a); });
    return 0;
}
