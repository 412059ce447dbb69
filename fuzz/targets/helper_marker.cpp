// The result marker an install's root script leaves in a folder the user can
// write: any bytes. Either it reads as a marker whose members are all text
// (the build a number), or not at all; every readable object makes an install
// attempt whose texts stay within their limits, never end in half a
// surrogate pair and name the same attempt for the same bytes.

#include "support/fuzz_support.h"
#include "system_proxy/update_handoff_store.h"
#include "update/pending_marker.h"
#include "update/update_digest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const auto marker = readHelperMarker(bytes);
    if (!marker)
        return 0;
    BW_FUZZ_CHECK(marker->object.is_object());
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC);
    const auto digest = [](const QByteArray &b) { return sha256Tagged(b); };
    const InstallAttempt attempt = MacosUpdateHandoffStore::parseHelperCommandResult(marker->object, now, bytes, digest);
    const InstallReport &r = attempt.install;
    BW_FUZZ_CHECK(r.rawStatus.size() <= 64 && r.error.size() <= 1024 && r.backup.size() <= 1024);
    BW_FUZZ_CHECK(r.expectedVersion.size() <= 128 && r.helperLog.size() <= 1024);
    for (const QString *text : {&r.rawStatus, &r.error, &r.backup, &r.expectedVersion, &r.helperLog})
        BW_FUZZ_CHECK(text->isEmpty() || !text->back().isHighSurrogate());
    QStringList fields = r.truncatedFields;
    BW_FUZZ_CHECK(fields.size() <= 6 && fields.removeDuplicates() == 0);
    BW_FUZZ_CHECK(r.markerByteLength == bytes.size());
    BW_FUZZ_CHECK(attempt.createdAt <= now && attempt.createdAt >= now.addDays(-14));
    BW_FUZZ_CHECK(r.expectedBuild == marker->result.expectedBuild);
    BW_FUZZ_CHECK(attempt.attemptId ==
                  MacosUpdateHandoffStore::parseHelperCommandResult(marker->object, now, bytes, digest).attemptId);
    return 0;
}
