// Hand-off packs: what is packed opens, with the pack's own key, to the very
// bytes given, and an input beyond the limits is refused, never cut. The
// opening side's gzip reader meets any bytes: it inflates them or refuses
// them, never beyond its output limit.

#include "platform/gzip.h"
#include "storage/vault/handoff_pack.h"
#include "storage/vault/sealed_blob.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    const QByteArray bytes = fuzz::bytesOf(data, size);

    constexpr qsizetype limit = qsizetype(1) << 20;
    const auto inflated = gzipDecompress(bytes, limit);
    if (inflated) {
        BW_FUZZ_CHECK(inflated->size() <= limit);
    } else {
        BW_FUZZ_CHECK(!inflated.error().isEmpty());
    }

    const HandoffPack pack = packForHandoff(bytes);
    BW_FUZZ_CHECK(pack.rawSize == bytes.size());
    if (!pack.payload) {
        BW_FUZZ_CHECK(pack.refusal.has_value());
        return 0;
    }
    const QByteArray key = QByteArray::fromBase64(pack.payload->key.toLatin1());
    BW_FUZZ_CHECK(key.size() == 32 && pack.payload->key.size() == 44);
    const auto compressed = decryptConfigBlob(pack.payload->sealed, key);
    BW_FUZZ_CHECK(compressed.hasValue() && compressed->size() == pack.compressedSize);
    const auto raw = gzipDecompress(*compressed, kHandoffMaxRawBytes);
    BW_FUZZ_CHECK(raw.hasValue() && *raw == bytes);
    return 0;
}
