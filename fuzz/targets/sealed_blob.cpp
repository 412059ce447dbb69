// Sealed files on disk, which a damaged disk or another process may have
// changed: opening never succeeds for bytes that were not sealed under the
// key, a single changed bit makes a sealed blob fail, and what is sealed
// opens to exactly the same bytes.

#include "storage/vault/sealed_blob.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    const QByteArray bytes = fuzz::bytesOf(data, size);

    // Only a seed sealed by the project opens; a mutation of it never does.
    const auto opened = fuzz::openUnderFuzzKey(bytes);
    if (!opened)
        BW_FUZZ_CHECK(!opened.error().isEmpty());
    if (opened && !bytes.isEmpty()) {
        QByteArray flipped = bytes;
        const qsizetype at = qsizetype(bytes.at(0) & 0x7f) % bytes.size();
        flipped[at] = char(flipped.at(at) ^ 0x01);
        BW_FUZZ_CHECK(!fuzz::openUnderFuzzKey(flipped).hasValue());
        BW_FUZZ_CHECK(opened->size() == bytes.size() - 28);
    }

    const QByteArray sealed = fuzz::sealUnderFuzzKey(bytes);
    BW_FUZZ_CHECK(sealed.size() == bytes.size() + 28);
    const auto back = fuzz::openUnderFuzzKey(sealed);
    BW_FUZZ_CHECK(back.hasValue() && *back == bytes);
    return 0;
}
