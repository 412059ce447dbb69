// The rescue's marker files, which a killed process or a damaged disk may
// have left in any state: whatever the bytes, a marker either decodes to one
// that encodes and decodes back to itself, or it does not decode at all; the
// attempt never leaves 0..2 and the schema is always 1.

#include "shell/local_rescue_marker.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::ensureApp();
    const std::optional<LocalRescueMarker> marker = decodeLocalRescueMarker(fuzz::bytesOf(data, size));
    if (!marker)
        return 0;
    BW_FUZZ_CHECK(marker->schemaVersion == kLocalRescueSchemaVersion);
    BW_FUZZ_CHECK(marker->attempt >= 0 && marker->attempt <= kLocalRescueMaxAttempt);
    const QByteArray again = encodeLocalRescueMarker(*marker);
    if (again.size() <= kLocalRescueMarkerMaxBytes)
        BW_FUZZ_CHECK(decodeLocalRescueMarker(again) == marker);
    return 0;
}
