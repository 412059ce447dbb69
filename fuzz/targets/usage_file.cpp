// A usage file's content after the seal: whatever gzip stream or JSON it
// holds, opening gives one of its outcomes, never more than the decompress
// cap, and an opened map is always an object. The same bytes taken as the
// sealed file itself never open under the key.

#include "stats/usage_store.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    const QByteArray bytes = fuzz::bytesOf(data, size);

    UsageOpenRequest sealed;
    sealed.bytes = fuzz::sealUnderFuzzKey(bytes);
    sealed.key = SecretBytes::copyOf(fuzz::fuzzKey());
    const UsageFileOpenResult opened = openUsageFile(sealed);
    if (opened.kind == TrafficDecodeStatus::ok)
        BW_FUZZ_CHECK(opened.map.is_object());
    else
        BW_FUZZ_CHECK(!opened.reason.isEmpty());

    UsageOpenRequest raw;
    raw.bytes = bytes;
    raw.key = SecretBytes::copyOf(fuzz::fuzzKey());
    BW_FUZZ_CHECK(openUsageFile(raw).kind != TrafficDecodeStatus::ok);

    if (const auto unpacked = gunzipCapped(bytes))
        BW_FUZZ_CHECK(unpacked->size() <= kUsageDecompressCap);
    return 0;
}
