// The web view fuse's stored crash times and its marker file, which a killed
// process, a damaged disk or a hand-edited preferences file may leave in any
// state. Read as the stored list (one entry a line), whatever the entries:
// only decimal times of the last 7 days survive, in their order, the new
// crash comes last, the counts agree with the list, and the fuse burns
// exactly at the limits. Read as a marker, the run id is the text, and a
// text written back reads the same.

#include "support/fuzz_support.h"
#include "support/webview_fuse.h"

#include <QStringList>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::ensureApp();
    const QByteArray bytes = fuzz::bytesOf(data, size);
    constexpr qint64 now = 1767225600000;

    const QStringList stored = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    const CrashTally tally = tallyCrashTimes(stored, now);
    BW_FUZZ_CHECK(!tally.kept.isEmpty() && tally.kept.back() == now);
    BW_FUZZ_CHECK(tally.weekly == tally.kept.size());
    BW_FUZZ_CHECK(tally.burst >= 1 && tally.burst <= tally.weekly);
    BW_FUZZ_CHECK(tally.burns == (tally.burst >= kFuseBurstLimit || tally.weekly >= kFuseWeeklyLimit));
    for (const qint64 at : tally.kept)
        BW_FUZZ_CHECK(now - at <= kFuseCrashKeepMs);
    // What is stored back is kept whole by the next count at the same time.
    const CrashTally again = tallyCrashTimes(tally.stored(), now);
    BW_FUZZ_CHECK(again.kept.size() == tally.kept.size() + 1);

    const QString runId = markerRunId(bytes);
    BW_FUZZ_CHECK(markerRunId(runId.toUtf8()) == runId);
    return 0;
}
