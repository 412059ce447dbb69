// The stored texts of an unconfirmed custom-plan purchase, which a killed
// process, a damaged disk or a hand edit may have left in any state. The
// first byte picks the reader (even: the record, odd: the marker map).
// Nothing throws; a value that validates writes back as text that reads as
// the same value, keeps a key that may stand in a request path, and its
// hash check gives the same answer again.

#include "shop/custom_plan_purchase_store.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::ensureApp();
    if (size == 0)
        return 0;
    const bool map = (data[0] & 1) != 0;
    const QString text = QString::fromUtf8(fuzz::bytesOf(data + 1, size - 1));
    if (!map) {
        const std::optional<PendingPurchaseRecord> record = readRecordText(text);
        if (!record)
            return 0;
        BW_FUZZ_CHECK(record->schema == kPendingPurchaseSchema);
        BW_FUZZ_CHECK(record->userId > 0 && isIdempotencyKeyForm(record->idemKey));
        const QString again = fromStd(recordToJson(*record).dump());
        const std::optional<PendingPurchaseRecord> reread = readRecordText(again);
        BW_FUZZ_CHECK(reread == record);
        BW_FUZZ_CHECK(fromStd(recordToJson(*reread).dump()) == again);
        BW_FUZZ_CHECK(hashHolds(*reread) == hashHolds(*record));
        return 0;
    }
    const std::optional<Json> markers = readMarkerMapText(text);
    if (!markers)
        return 0;
    BW_FUZZ_CHECK(markers->is_object());
    for (const auto &[slot, value] : markers->items()) {
        const std::optional<PendingPurchaseMarker> marker = markerFromJson(value);
        if (!marker)
            continue;
        BW_FUZZ_CHECK(isIdempotencyKeyForm(marker->idemKey));
        const Json again = markerToJson(*marker);
        BW_FUZZ_CHECK(markerFromJson(again) == marker);
        BW_FUZZ_CHECK(markerToJson(*markerFromJson(again)).dump() == again.dump());
    }
    return 0;
}
