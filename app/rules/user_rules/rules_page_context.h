#pragma once

// What the custom rules page lends its actions: whether it is still shown, its
// floating message and its dialogs. The page implements it; the actions keep
// no dialog answer beyond the step that asked.
//
// Lifetime: the page holds its context in a shared_ptr and each action keeps a
// copy while it runs, so a context outlives its page. Once the page is gone,
// mounted() answers false and every other call must still be safe (a dialog
// opener then answers none or false at once).
//
// Every stored change goes to the rule apply scheduler, which outlives the
// page: an answer that arrives after the page closed still reaches the core.

#include "models/records/enums_storage.h"
#include "platform/replaceable.h"
#include "rules/user_rule.h"
#include "rules/user_rule_service.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace bw {

// The id of the delete marker the rule dialog returns for "删除".
inline constexpr qint64 kUserRuleDeleteMarkerId = -1;

// The rule dialog's answer: a rule (id 0 when adding, the edited rule's id
// when editing; pattern, match, target and enabled as chosen), or the delete
// marker (id -1, empty pattern).
inline UserRule userRuleDeleteMarker()
{
    UserRule marker;
    marker.id = kUserRuleDeleteMarkerId;
    marker.enabled = false;
    return marker;
}
inline bool isUserRuleDeleteMarker(const UserRule &rule)
{
    return rule.id == kUserRuleDeleteMarkerId && rule.pattern.isEmpty();
}

// What the bulk page gives back: its lines, and how many blank lines it
// ignored.
struct BulkRuleParseResult
{
    QList<BulkRuleLine> entries;
    int skippedCount = 0;
};

// A bulk line the risk check warned about.
struct RiskyBulkEntry
{
    BulkRuleLine line;
    QString warning;
};

class CustomRulesPageContext
{
public:
    virtual ~CustomRulesPageContext() = default;

    virtual bool mounted() const = 0;
    // A floating message for 4 s; shown only while the page is.
    virtual void showSnackBar(const QString &text) = 0;

    // The rule dialog: a rule, the delete marker, or none when cancelled.
    virtual QCoro::Task<std::optional<UserRule>> openUserRuleDialog(std::optional<UserRule> existing,
                                                                    UserRuleTarget defaultTarget,
                                                                    std::optional<UserRuleMatch> initialMatch) = 0;
    // The quick block wizard: the chosen card, or none.
    virtual QCoro::Task<std::optional<RejectIntent>> openQuickRuleWizard() = 0;
    // "确定要添加这条规则吗？" with the warning: true only on "我确认添加".
    virtual QCoro::Task<bool> confirmRuleRisk(QString warning) = 0;
    // "这些规则可能有问题": keep, removeRisky, or none when dismissed.
    virtual QCoro::Task<std::optional<priv::BulkRiskAction>> reviewRiskyRules(QList<RiskyBulkEntry> risky) = 0;
    // The delete confirmation of one rule: true only on confirmation.
    virtual QCoro::Task<bool> confirmDeleteRule(UserRule rule) = 0;
    // "全部清空": true only on confirmation.
    virtual QCoro::Task<bool> confirmClearRules() = 0;
    // The bulk page with its default target: none when dismissed.
    virtual QCoro::Task<std::optional<BulkRuleParseResult>> openBulkRulePage(UserRuleTarget defaultTarget) = 0;
    // The preview dialog of the generated core rule lines.
    virtual void showRulePreview(QStringList lines) = 0;
};

using RulesPage = std::shared_ptr<CustomRulesPageContext>;

// Takes every stored rule change to the core: marks the rules page as having
// pending changes and restarts a 400 ms timer whose expiry clears the mark and
// applies the profile quietly and by force. It outlives the page.
class RuleApplyScheduler
{
public:
    virtual ~RuleApplyScheduler() = default;
    virtual void scheduleRuleApply() = 0;
};

// The running app installs the page's scheduler. Until then a change goes to
// the quiet re-apply hook at once (see rules/intranet_editor_actions.h).
inline Replaceable<RuleApplyScheduler *> &installedRuleApplyScheduler()
{
    return processWideSlot<RuleApplyScheduler *>();
}
RuleApplyScheduler &ruleApplyScheduler();

} // namespace bw
