/*
 * Holds back the re-apply of changed user rules until the changes pause, with one timer and a
 * pending flag that is cleared whether the timer or flush starts the run.
 */
#include "rules/user_rules/rule_apply_scheduler.h"

#include "rules/intranet_editor_actions.h"

namespace bw {

RuleApplyDebouncer::~RuleApplyDebouncer() = default;

void RuleApplyDebouncer::scheduleRuleApply()
{
    setPending(true);
    // Replaces the earlier timer: changes at 0 ms and 300 ms give one apply, at 700 ms.
    m_timer = clock().singleShot(kDelayMs, [this] { runApply(); });
}

void RuleApplyDebouncer::flush()
{
    m_timer.reset();
    if (m_pending)
        runApply();
}

void RuleApplyDebouncer::runApply()
{
    // Cleared before the hook runs, so a change made during the apply can mark the next one
    // pending.
    setPending(false);
    if (const QuietProfileReapply apply = quietProfileReapplyHook().current())
        apply();
}

void RuleApplyDebouncer::setPending(bool pending)
{
    if (m_pending == pending)
        return;
    m_pending = pending;
    emit pendingChanged();
}

void flushPendingRuleApply()
{
    if (auto *debouncer = dynamic_cast<RuleApplyDebouncer *>(&ruleApplyScheduler()))
        debouncer->flush();
}

} // namespace bw
