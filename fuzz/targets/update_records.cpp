// What self-update keeps in the preferences store, which another build or a
// damaged file may have left in any state: the first byte picks the download
// snapshot or the update hint. A snapshot either decodes to one within its
// bounds that encodes and decodes back to itself, or not at all; a hint
// decodes only with a positive version and one of the three urgencies.

#include "support/fuzz_support.h"
#include "update/update_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::Input input(data, size);
    const bool hint = input.byte() & 1;
    const QString text = QString::fromUtf8(input.rest());
    if (hint) {
        const std::optional<PendingUpdateHint> read = decodePendingUpdateHint(text);
        if (read) {
            BW_FUZZ_CHECK(read->versionCode > 0);
            BW_FUZZ_CHECK(read->urgency == u"normal" || read->urgency == u"urgent" || read->urgency == u"critical");
        }
        return 0;
    }
    const std::optional<PendingDownloadMeta> meta = decodePendingDownloadMeta(text);
    if (!meta)
        return 0;
    BW_FUZZ_CHECK(meta->versionCode > 0 && meta->fileSize > 0);
    BW_FUZZ_CHECK(!meta->expectedSha256.isEmpty() && !meta->filePath.isEmpty());
    BW_FUZZ_CHECK(!meta->pausedOffset || (*meta->pausedOffset >= 1 && *meta->pausedOffset < meta->fileSize));
    BW_FUZZ_CHECK(!meta->expectedContentLength || *meta->expectedContentLength >= 1);
    // Written back it is always schema 2; otherwise the same record.
    PendingDownloadMeta expected = *meta;
    expected.schemaVersion = 2;
    BW_FUZZ_CHECK(decodePendingDownloadMeta(pendingDownloadMetaText(*meta)) == expected);
    describeSnapshot(*meta);
    return 0;
}
