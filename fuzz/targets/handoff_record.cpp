// The update hand-off journal as a stored preference, which an older or newer
// build, another process or a damaged store may have changed: whatever reads
// writes back to text that reads again to the same record and the same text.

#include "support/fuzz_support.h"
#include "system_proxy/handoff_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::ensureApp();
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    const auto record = decodeHandoffRecord(text);
    if (!record) {
        BW_FUZZ_CHECK(!record.error().isEmpty());
        return 0;
    }
    BW_FUZZ_CHECK(record->attempts.size() <= kHandoffListCap && record->unassociated.size() <= kHandoffListCap);
    const auto encoded = encodeHandoffRecordChecked(*record);
    if (!encoded)
        return 0;
    const auto again = decodeHandoffRecord(*encoded);
    BW_FUZZ_CHECK(again.has_value());
    BW_FUZZ_CHECK(*again == *record);
    BW_FUZZ_CHECK(*encodeHandoffRecordChecked(*again) == *encoded);
    return 0;
}
