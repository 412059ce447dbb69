// The usage history document, read back from its sealed file: a document
// either reads or is refused, and one that reads writes a document that reads
// again to the same text.

#include "stats/usage_history.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const bw::Json json = bw::Json::parse(data, data + size, nullptr, false);
    if (json.is_discarded())
        return 0;
    const auto history = bw::parseUsageHistory(json, 7);
    if (!history)
        return 0;
    const bw::Json written = bw::usageHistoryToJson(*history);
    const auto again = bw::parseUsageHistory(written, 7);
    BW_FUZZ_CHECK(again.has_value());
    BW_FUZZ_CHECK(bw::usageHistoryToJson(*again) == written);
    return 0;
}
