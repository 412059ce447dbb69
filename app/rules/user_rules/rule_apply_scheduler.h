#pragma once

// The debounced apply after a user-rule change. It is process-wide rather
// than the page's: a change stored while the page is closing, or by a dialog
// answered after it closed, must still reach the running configuration, or
// the stored rules and the core would differ without anyone noticing.

#include "platform/clock.h"
#include "platform/replaceable.h"

#include <QObject>

#include <memory>

namespace bw {

class RuleApplyScheduler : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kDelayMs = 400;

    RuleApplyScheduler() = default;
    ~RuleApplyScheduler() override;

    // Marks an apply pending and (re)starts the delay, so a burst of changes
    // applies once, after the last one.
    void schedule();
    // The page is leaving: a pending apply runs now instead of at the end of
    // the delay.
    void flush();
    bool isPending() const { return m_pending; }

signals:
    void pendingChanged();

private:
    void runApply();
    void setPending(bool pending);

    std::unique_ptr<Timer> m_timer;
    bool m_pending = false;
};

// The apply itself goes through the quiet forced re-apply hook of the rule
// editors (rules/intranet_editor_actions.h), which the app points at the
// controller's applyProfile with force and silence.
RuleApplyScheduler &ruleApplyScheduler();
inline Replaceable<RuleApplyScheduler *> &installedRuleApplyScheduler()
{
    return processWideSlot<RuleApplyScheduler *>();
}

} // namespace bw
