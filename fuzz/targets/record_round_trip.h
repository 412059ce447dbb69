#pragma once

// The records' lenient JSON readers: a JSON text either reads as the record
// or fails with a message, and a record that reads writes back to JSON that
// reads again to the same record.

#include "platform/json.h"
#include "support/fuzz_support.h"

namespace bw::fuzz {

template <class Read, class Write>
void checkRoundTrip(const std::uint8_t *data, std::size_t size, Read read, Write write)
{
    const Json json = Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return;
    auto record = read(json);
    if (!record) {
        BW_FUZZ_CHECK(!record.error().text().isEmpty());
        return;
    }
    const Json written = write(*record);
    auto again = read(written);
    BW_FUZZ_CHECK(again.hasValue());
    BW_FUZZ_CHECK(*again == *record);
    BW_FUZZ_CHECK(write(*again) == written);
}

} // namespace bw::fuzz
