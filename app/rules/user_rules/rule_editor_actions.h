#pragma once

// What the custom rules page does when the user acts. Each action takes the
// page's context (see rules_page_context.h) and the process-wide
// UserRuleService. Every stored change ends in refreshAfterRuleChange, also
// when the page has closed meanwhile; messages show only while it is shown.

#include "rules/user_rules/rules_page_context.h"

#include <qcoro/qcorotask.h>

namespace bw {

QCoro::Task<> addUserRuleInSection(RulesPage page, UserRuleTarget target);
QCoro::Task<> quickBlockAction(RulesPage page);
QCoro::Task<> addRuleWithMatch(RulesPage page, UserRuleMatch match);
QCoro::Task<> bulkAddUserRules(RulesPage page, UserRuleTarget defaultTarget = UserRuleTarget::direct);
QCoro::Task<> editUserRule(RulesPage page, UserRule rule);
QCoro::Task<> deleteUserRuleWithConfirm(RulesPage page, UserRule rule);
QCoro::Task<> toggleUserRule(RulesPage page, UserRule rule, bool enabled);
QCoro::Task<> reorderSection(RulesPage page, UserRuleTarget target, QList<qint64> ids);
QCoro::Task<> setRulesPausedFromPage(RulesPage page, bool paused);
QCoro::Task<> clearUserRulesWithConfirm(RulesPage page);
QCoro::Task<> copyUserRulesToClipboard(RulesPage page);
QCoro::Task<> previewGeneratedRules(RulesPage page);

// Tells the scheduler, then runs ensureFindProcessForAppRules. A null page
// (or one no longer shown) gets no message.
void refreshAfterRuleChange(const RulesPage &page);
// With at least one enabled "按应用" rule, sets the core's find-process mode
// to "always" when it is not, and tells the page once.
void ensureFindProcessForAppRules(const RulesPage &page);

// The bulk add's closing message.
QString bulkAddMessage(int added, int skipped, int blankLines, bool capHit);

} // namespace bw
