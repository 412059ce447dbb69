#include "rules/user_rules/rule_apply_scheduler.h"

#include "rules/intranet_editor_actions.h"

namespace bw {

RuleApplyScheduler::~RuleApplyScheduler() = default;

void RuleApplyScheduler::schedule()
{
    setPending(true);
    m_timer = clock().singleShot(kDelayMs, [this] { runApply(); });
}

void RuleApplyScheduler::flush()
{
    m_timer.reset();
    if (m_pending)
        runApply();
}

void RuleApplyScheduler::runApply()
{
    setPending(false);
    if (const QuietProfileReapply apply = quietProfileReapplyHook().current())
        apply();
}

void RuleApplyScheduler::setPending(bool pending)
{
    if (m_pending == pending)
        return;
    m_pending = pending;
    emit pendingChanged();
}

RuleApplyScheduler &ruleApplyScheduler()
{
    static RuleApplyScheduler fallback;
    return installedRuleApplyScheduler().currentOr(fallback);
}

} // namespace bw
