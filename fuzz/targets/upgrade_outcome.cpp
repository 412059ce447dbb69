// The last upgrade's outcome as another build or a damaged file may have
// left it in the preferences: any text. It reads as no outcome, or as one of
// the three outcomes that, written back, reads as itself.

#include "support/fuzz_support.h"
#include "update/pending_upgrade_service.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    const Json json = Json::parse(fuzz::bytesOf(data, size).toStdString(), nullptr, false);
    if (json.is_discarded())
        return 0;
    const std::optional<UpdateOutcomeMarker> marker = parseUpdateOutcomeMarker(json);
    if (!marker)
        return 0;
    BW_FUZZ_CHECK(marker->status != PendingUpgradeStatus::none);
    BW_FUZZ_CHECK(!marker->detectedAt || marker->detectedAt->toSecsSinceEpoch() >= 1);
    BW_FUZZ_CHECK(parseUpdateOutcomeMarker(encodeUpdateOutcomeMarker(*marker)) == marker);
    return 0;
}
