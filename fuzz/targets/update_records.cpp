// What self-update keeps in the preferences store, which another build or a
// damaged file may have left in any state: the first byte picks the download
// snapshot, the update hint, the background back-off record, the sticky
// mirror host or the post-update notice record. A snapshot either decodes to
// one within its bounds that encodes and decodes back to itself, or not at
// all; a hint decodes only with a positive version and one of the three
// urgencies; a back-off record never throws and a count above the stop always
// holds starts back; a stored sticky host only ever reorders the built-in
// hosts; a notice record is usable only with the fields the next start reads,
// and one rebuilt from those is usable too.

#include "api/dl_endpoint_resolver.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "support/fuzz_support.h"
#include "update/post_update_notice.h"
#include "update/update_download.h"
#include "update/update_store.h"

#include <QSet>

#include <limits>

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
    const int which = input.byte() % 5;
    if (which == 4) {
        noticeRecord(input.rest().toStdString());
        return 0;
    }
    if (which == 3) {
        fuzz::ensureApp();
        qint64 age = 0;
        for (int i = 0; i < 4; ++i)
            age = (age << 8) | input.byte();
        const QString host = QString::fromUtf8(input.rest());
        (void)preferences().setString(QString::fromLatin1(kDlStickyHostKey), host);
        (void)preferences().setInt(QString::fromLatin1(kDlStickyAtKey), bw::clock().nowMs() - age);
        DlEndpointResolver resolver;
        const QList<MirrorHost> hosts = resolver.resolve();
        BW_FUZZ_CHECK(hosts.size() == 5);
        QSet<QString> seen;
        for (const MirrorHost &h : hosts) {
            BW_FUZZ_CHECK(isBuiltInMirrorHost(h.host));
            seen.insert(h.host.toLower());
        }
        BW_FUZZ_CHECK(seen.size() == 5);
        return 0;
    }
    const QString text = QString::fromUtf8(input.rest());
    if (which == 2) {
        const qint64 count = backoffRecordCount(text);
        if (count > kBackoffStopAfter)
            BW_FUZZ_CHECK(backoffRecordBlocks(text, 0) && backoffRecordBlocks(text, std::numeric_limits<qint64>::max()));
        return 0;
    }
    if (which == 1) {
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
