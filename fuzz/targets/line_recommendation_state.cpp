// The stored record of the line prompts' answers, which a damaged or edited
// preferences file may hold in any form. Its readers never throw; the maps
// they give hold line ids above 0 and at most 80 entries; a record saved
// reads back equal, and a map written in its stored form reads back to the
// same map.

#include "failover/line_switch_service.h"
#include "platform/preferences.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::ensureApp();
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    if (!preferences().setString(QString::fromLatin1(kLineRecommendationStateKey), text))
        return 0;

    const Json state = readLineRecommendationState();
    BW_FUZZ_CHECK(state.is_object());
    for (auto it = state.begin(); it != state.end(); ++it)
        (void)readLooseInt(it.value());

    constexpr qint64 now = 1767225600000;
    const Json loaded = loadLineRecommendationState(now);
    for (const char *key : {"line_dismiss_until", "switched_away_until"}) {
        const std::map<qint64, qint64> map = parseLineIdTimeMap(loaded[key]);
        BW_FUZZ_CHECK(map.size() <= std::size_t(kLineRecordEntriesKept));
        for (const auto &[id, ms] : map) {
            BW_FUZZ_CHECK(id > 0);
            BW_FUZZ_CHECK(ms > now);
        }
        BW_FUZZ_CHECK(parseLineIdTimeMap(pruneTimestampMap(map)) == map);
    }
    (void)persistedSuppressionReason(state, 5, now);
    (void)isSwitchedAwayFrom(state, 5, now);

    BW_FUZZ_CHECK(saveLineRecommendationState(loaded));
    BW_FUZZ_CHECK(readLineRecommendationState() == loaded);
    return 0;
}
