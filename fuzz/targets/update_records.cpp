// What self-update keeps in the preferences store, which another build or a
// damaged file may have left in any state: the first byte picks the download
// snapshot, the update hint or the post-update notice record. A snapshot
// either decodes to one within its bounds that encodes and decodes back to
// itself, or not at all; a hint decodes only with a positive version and one
// of the three urgencies; a notice record is usable only with the fields the
// next start reads, and one rebuilt from those is usable too.

#include "support/fuzz_support.h"
#include "update/post_update_notice.h"
#include "update/update_store.h"

namespace {

void noticeRecord(const std::string &text)
{
    using namespace bw;
    const Json record = Json::parse(text, nullptr, false);
    if (record.is_discarded() || postUpdateNoticeDefect(record))
        return;
    const qint64 target = record.at("target_build").get<qint64>();
    const std::string version = record.at("target_version").get<std::string>();
    const qint64 armedAt = record.at("armed_at").get<qint64>();
    BW_FUZZ_CHECK(target > 0 && !version.empty() && armedAt > 0);
    const Json source = record.value("source_build", Json());
    const std::optional<qint64> sourceBuild =
        source.is_number_integer() ? std::optional<qint64>(source.get<qint64>()) : std::nullopt;
    const Json rebuilt = postUpdateNoticeRecord(sourceBuild, target, QString::fromStdString(version), armedAt);
    BW_FUZZ_CHECK(!postUpdateNoticeDefect(Json::parse(rebuilt.dump())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::Input input(data, size);
    const int kind = input.byte() % 3;
    if (kind == 2) {
        noticeRecord(input.rest().toStdString());
        return 0;
    }
    const bool hint = kind == 1;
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
