#pragma once

// The debounced apply after a user-rule change. The running app installs one
// process-wide, rather than one per page: a change stored while the page is
// closing, or by a dialog answered after it closed, must still reach the
// running configuration, or the stored rules and the core would differ
// without anyone noticing.

#include "platform/clock.h"
#include "rules/user_rules/rules_page_context.h"

#include <QObject>

#include <memory>

namespace bw {

class RuleApplyDebouncer final : public QObject, public RuleApplyScheduler
{
    Q_OBJECT
public:
    static constexpr qint64 kDelayMs = 400;

    RuleApplyDebouncer() = default;
    ~RuleApplyDebouncer() override;

    // Marks an apply pending and (re)starts the delay, so a burst of changes
    // applies once, after the last one. The apply is the quiet forced
    // re-apply hook (rules/intranet_editor_actions.h), which the app points at
    // the controller's applyProfile with force and silence.
    void scheduleRuleApply() override;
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

// What the rules page calls when it closes: flushes the installed scheduler
// when it is a debouncer (the default applies at once and has nothing held).
void flushPendingRuleApply();

} // namespace bw
