// Text typed or pasted into the rule dialog, under every match: any text
// gives a consistent state, never a crash. The save button is offered only
// for a rule that saves, a saved pattern checks again to itself, the preview
// and the error never show together, and only an application rule has a
// catalogue hint.

#include "rules/user_rules/user_rule_dialog.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bw;
    fuzz::ensureApp();
    const QString text = QString::fromUtf8(fuzz::bytesOf(data, size));
    for (const UserRuleMatch match : {UserRuleMatch::suffix, UserRuleMatch::exact, UserRuleMatch::keyword,
                                      UserRuleMatch::ipcidr, UserRuleMatch::process}) {
        UserRuleDialogModel dialog;
        dialog.open(std::nullopt, UserRuleTarget::reject, match);
        dialog.setText(text);
        BW_FUZZ_CHECK(!(dialog.error() && dialog.preview()));
        BW_FUZZ_CHECK(!dialog.hint() || dialog.match() == UserRuleMatch::process);
        if (match == UserRuleMatch::keyword || match == UserRuleMatch::process || match == UserRuleMatch::ipcidr)
            BW_FUZZ_CHECK(dialog.match() == match);
        const bool offered = dialog.canSave();
        const std::optional<UserRule> saved = dialog.saveUserRuleDialog(1);
        BW_FUZZ_CHECK(offered == saved.has_value());
        if (!saved)
            continue;
        const RulePatternCheck again = normalizeRulePattern(saved->pattern, saved->match);
        BW_FUZZ_CHECK(again.valid && again.normalized == saved->pattern);
        BW_FUZZ_CHECK(userRuleFromVariant(userRuleToVariant(*saved)) == saved);
    }
    return 0;
}
