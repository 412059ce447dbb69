// A pasted rule list: any text gives entries, never a crash. Every line gives
// at most one entry or one skip, every entry is a suffix or a range with a
// clean text, and a valid entry's pattern reads back as itself.

#include "rules/user_rules/bulk_rules.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::ensureApp();
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    const BulkRuleParseResult result = parseBulkRuleLines(text, UserRuleTarget::direct);

    const qsizetype lines = 1 + text.count(u'\n') + text.count(u'\r');
    BW_FUZZ_CHECK(result.skippedCount >= 0);
    BW_FUZZ_CHECK(result.entries.size() + result.skippedCount <= lines);
    for (const BulkRuleLine &entry : result.entries) {
        BW_FUZZ_CHECK(entry.match == UserRuleMatch::suffix || entry.match == UserRuleMatch::ipcidr);
        BW_FUZZ_CHECK(!entry.text.isEmpty() && entry.text == entry.text.trimmed());
        if (entry.error) {
            BW_FUZZ_CHECK(!entry.error->isEmpty());
            BW_FUZZ_CHECK(entry.normalizedPattern == entry.text);
            continue;
        }
        const RulePatternCheck again = normalizeRulePattern(entry.normalizedPattern, entry.match);
        BW_FUZZ_CHECK(again.valid && again.normalized == entry.normalizedPattern);
    }
    return 0;
}
