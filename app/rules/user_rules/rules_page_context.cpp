/*
 * Picks the receiver of stored rule changes: the installed scheduler, or a fallback that runs the
 * current quiet re-apply hook without delay and does nothing while no hook is set.
 */
#include "rules/user_rules/rules_page_context.h"

#include "rules/intranet_editor_actions.h"

namespace bw {

namespace {

class ImmediateRuleApply final : public RuleApplyScheduler
{
public:
    void scheduleRuleApply() override
    {
        if (const QuietProfileReapply apply = quietProfileReapplyHook().current())
            apply();
    }
};

} // namespace

RuleApplyScheduler &ruleApplyScheduler()
{
    static ImmediateRuleApply fallback;
    return installedRuleApplyScheduler().currentOr(fallback);
}

} // namespace bw
