/*
 * Carries out the commands of the custom rules page as coroutines that ask through the page, warn
 * about risky rules and then store through the process-wide rule service. Adding a single rule
 * goes through addFromDialog from every entry point, while the bulk add has its own path so that
 * all its warnings come in one review. The page can close during any wait, so code checks that it
 * is still mounted before it shows a message or a preview. The page is passed to each coroutine by
 * value, since a reference could dangle after the first wait.
 */
#include "rules/user_rules/rule_editor_actions.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/settings_providers.h"
#include "platform/clipboard.h"
#include "platform/state/provider_container.h"
#include "rules/intranet_editor_actions.h"
#include "rules/rule_compile.h"
#include "rules/user_rules/rule_risk.h"

#include <algorithm>

namespace bw {

namespace {

// The root state container, which the shell installs (installedRootContainer
// there); none in a process without one.
ProviderContainer *rootContainer()
{
    return processWideSlot<ProviderContainer *>().current();
}

void snack(const RulesPage &page, const QString &text)
{
    // The page may be null, because refreshAfterRuleChange accepts a null page and passes it on to
    // here.
    if (page && page->mounted())
        page->showSnackBar(text);
}

std::optional<QString> riskOf(UserRuleMatch match, const QString &pattern, UserRuleTarget target)
{
    // An installed hook replaces the built-in check; the two are not combined.
    if (const RuleRiskCheck check = ruleRiskWarningHook().current())
        return check(match, pattern, target, true);
    return ruleRiskWarning(match, pattern, target, true);
}

// Before one rule is added or changed: true when there is nothing to warn
// about, or the user still wants it.
QCoro::Task<bool> confirmRuleRisk(RulesPage page, UserRule rule)
{
    const std::optional<QString> warning = riskOf(rule.match, rule.pattern, rule.target);
    if (!warning)
        co_return true;
    // With the page closed nobody can accept the risk, which counts as a refusal, so the risky
    // rule is not stored.
    if (!page->mounted())
        co_return false;
    co_return co_await page->confirmRuleRisk(*warning);
}

// The dialog's answer, added: the cap is the only refusal told.
QCoro::Task<> addFromDialog(RulesPage page, std::optional<UserRuleMatch> initialMatch, UserRuleTarget target)
{
    const std::optional<UserRule> chosen = co_await page->openUserRuleDialog(std::nullopt, target, initialMatch);
    // A delete marker has nothing to delete when the rule is new, so it is treated like a cancel.
    if (!chosen || isUserRuleDeleteMarker(*chosen))
        co_return;
    if (!co_await confirmRuleRisk(page, *chosen))
        co_return;
    const std::optional<UserRule> added =
        co_await userRuleService().addUserRule(chosen->enabled, chosen->match, chosen->pattern, chosen->target);
    if (!added) {
        snack(page, QStringLiteral("已达到上限 500 条，请先删除一些规则"));
        co_return;
    }
    refreshAfterRuleChange(page);
}

} // namespace

void ensureFindProcessForAppRules(const RulesPage &page)
{
    try {
        const QList<UserRule> rules = userRuleService().rules();
        const bool anyAppRule = std::any_of(rules.cbegin(), rules.cend(), [](const UserRule &rule) {
            return rule.enabled && rule.match == UserRuleMatch::process;
        });
        ProviderContainer *container = rootContainer();
        if (!anyAppRule || container == nullptr)
            return;
        // This return also keeps the message from coming back: after the first switch, later rule
        // changes end here.
        if (container->read(patchClashConfigProvider).findProcessMode == FindProcessMode::always)
            return;
        // Copies the whole configuration and changes one field, so the other settings are kept.
        // The switch goes one way: nothing here sets the old mode again when the last app rule is
        // removed.
        updateNotifierValue(*container, patchClashConfigProvider, [](const ClashConfig &old) {
            ClashConfig next = old;
            next.findProcessMode = FindProcessMode::always;
            return std::optional<ClashConfig>(next);
        });
        snack(page, QStringLiteral("已自动开启「查找进程」以便「按应用」规则生效"));
    } catch (...) {
        // A missed switch only means the app rules wait for the user to
        // turn find-process on.
    }
}

void refreshAfterRuleChange(const RulesPage &page)
{
    ruleApplyScheduler().scheduleRuleApply();
    ensureFindProcessForAppRules(page);
}

// The added count is shown even when it is 0, the others only above 0. With 3 added, 2 skipped, no
// blank lines and the cap reached, the text is "已添加 3 条，跳过 2 条（已达上限）".
QString bulkAddMessage(int added, int skipped, int blankLines, bool capHit)
{
    QString text = QStringLiteral("已添加 ") + QString::number(added) + QStringLiteral(" 条");
    if (skipped > 0)
        text += QStringLiteral("，跳过 ") + QString::number(skipped) + QStringLiteral(" 条");
    if (blankLines > 0)
        text += QStringLiteral("，忽略空行 ") + QString::number(blankLines) + QStringLiteral(" 条");
    if (capHit)
        text += QStringLiteral("（已达上限）");
    return text;
}

QCoro::Task<> addUserRuleInSection(RulesPage page, UserRuleTarget target)
{
    co_await addFromDialog(page, std::nullopt, target);
}

QCoro::Task<> addRuleWithMatch(RulesPage page, UserRuleMatch match)
{
    // Match and target are only what the dialog starts with; what gets stored is the match and
    // target of its answer.
    co_await addFromDialog(page, match, UserRuleTarget::reject);
}

QCoro::Task<> quickBlockAction(RulesPage page)
{
    const std::optional<RejectIntent> choice = co_await page->openQuickRuleWizard();
    if (!page->mounted() || !choice)
        co_return;
    switch (*choice) {
    case RejectIntent::blockApp:
        co_await addRuleWithMatch(page, UserRuleMatch::process);
        break;
    case RejectIntent::blockWebsite:
        co_await addRuleWithMatch(page, UserRuleMatch::suffix);
        break;
    case RejectIntent::bulkBlocklist:
        co_await bulkAddUserRules(page, UserRuleTarget::reject);
        break;
    }
}

QCoro::Task<> bulkAddUserRules(RulesPage page, UserRuleTarget defaultTarget)
{
    const std::optional<BulkRuleParseResult> parsed = co_await page->openBulkRulePage(defaultTarget);
    if (!page->mounted() || !parsed)
        co_return;
    // Different from a cancel, which returned silently above: the user submitted the page, so an
    // empty result is told.
    if (parsed->entries.isEmpty()) {
        snack(page, QStringLiteral("未填写任何规则"));
        co_return;
    }

    QList<BulkRuleLine> entries = parsed->entries;
    QList<RiskyBulkEntry> risky;
    // Positions in entries of the risky lines, in rising order and in step with risky.
    QList<qsizetype> riskyAt;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const BulkRuleLine &line = entries[i];
        // A line with an error will not be stored, so there is no point in warning about it.
        if (line.error)
            continue;
        if (const std::optional<QString> warning = riskOf(line.match, line.normalizedPattern, line.target)) {
            risky.append(RiskyBulkEntry{line, *warning});
            riskyAt.append(i);
        }
    }
    if (!risky.isEmpty()) {
        const std::optional<priv::BulkRiskAction> action = co_await page->reviewRiskyRules(risky);
        // Closing the review gives up the whole bulk add, the harmless lines included.
        if (!action)
            co_return;
        if (*action == priv::BulkRiskAction::removeRisky) {
            // Goes from back to front so that the remaining positions stay right. With risky lines
            // at 1 and 3, removing 3 first leaves 1 in place; removing 1 first would move the
            // other to 2.
            for (auto at = riskyAt.crbegin(); at != riskyAt.crend(); ++at)
                entries.removeAt(*at);
        }
    }
    // Lines with an error are never added, so they do not count as left.
    if (!risky.isEmpty()
        && std::none_of(entries.cbegin(), entries.cend(), [](const BulkRuleLine &line) { return !line.error; })) {
        // Reached only after a review removed the last line that could be added. A batch that had
        // no risky line goes on, even if every line has an error, and gets the usual closing
        // message.
        snack(page, QStringLiteral("已取消所有风险规则"));
        co_return;
    }

    const BulkAddResult result = co_await userRuleService().addUserRules(entries);
    // When nothing was added the stored rules are unchanged, so no apply is scheduled.
    if (!result.added.isEmpty())
        refreshAfterRuleChange(page);
    // Two sources meet here: the service counts the lines it skipped, the parser counts the blank
    // ones.
    snack(page, bulkAddMessage(int(result.added.size()), int(result.skipped.size()), parsed->skippedCount,
                               result.capHit));
}

QCoro::Task<> editUserRule(RulesPage page, UserRule rule)
{
    const std::optional<UserRule> chosen = co_await page->openUserRuleDialog(rule, rule.target, std::nullopt);
    if (!chosen)
        co_return;
    UserRuleService &service = userRuleService();
    // Delete was chosen inside the dialog, and no further confirmation is asked, unlike in
    // deleteUserRuleWithConfirm.
    if (isUserRuleDeleteMarker(*chosen)) {
        co_await service.removeUserRule(rule.id);
        refreshAfterRuleChange(page);
        co_return;
    }
    if (!co_await confirmRuleRisk(page, *chosen))
        co_return;
    // The id comes from the rule that was opened, not from the dialog's answer, so the edit always
    // lands on that rule.
    co_await service.updateUserRule(rule.id, chosen->enabled, chosen->pattern, chosen->match, chosen->target);
    refreshAfterRuleChange(page);
}

QCoro::Task<> deleteUserRuleWithConfirm(RulesPage page, UserRule rule)
{
    if (!co_await page->confirmDeleteRule(rule))
        co_return;
    co_await userRuleService().removeUserRule(rule.id);
    refreshAfterRuleChange(page);
}

QCoro::Task<> toggleUserRule(RulesPage page, UserRule rule, bool enabled)
{
    // The update takes all the fields of a rule, so the unchanged ones are passed along with the
    // new switch state.
    co_await userRuleService().updateUserRule(rule.id, enabled, rule.pattern, rule.match, rule.target);
    refreshAfterRuleChange(page);
}

QCoro::Task<> reorderSection(RulesPage page, UserRuleTarget target, QList<qint64> ids)
{
    co_await userRuleService().reorderUserRuleSection(target, ids);
    refreshAfterRuleChange(page);
}

QCoro::Task<> setRulesPausedFromPage(RulesPage page, bool paused)
{
    userRuleService().setUserRulesPaused(paused);
    refreshAfterRuleChange(page);
    // Nothing is awaited here, and this statement is what makes the function a coroutine; without
    // it the body would have to build and return a task itself.
    co_return;
}

QCoro::Task<> clearUserRulesWithConfirm(RulesPage page)
{
    if (!co_await page->confirmClearRules())
        co_return;
    co_await userRuleService().clearUserRules();
    refreshAfterRuleChange(page);
}

QCoro::Task<> copyUserRulesToClipboard(RulesPage page)
{
    const QString text = co_await userRuleService().exportUserRulesText();
    // Saying "copied" when nothing was would send the user off to paste an
    // old clipboard to support.
    if (!clipboard().setText(text)) {
        appLog(QStringLiteral("[UserRuleService] 导出规则未能写入剪贴板"), LogLevel::warning);
        co_return;
    }
    snack(page, QStringLiteral("规则列表已复制到剪贴板，仅含本地规则，可粘贴给客服"));
}

QCoro::Task<> previewGeneratedRules(RulesPage page)
{
    // Compiles the stored rules afresh for display only; nothing is stored or applied. If that
    // fails, the compiler's own error text is shown to the user.
    const auto compiled = compileUserRules(userRuleService().rules(), true);
    if (!compiled) {
        snack(page, compiled.error());
        co_return;
    }
    QStringList lines;
    for (const Rule &line : compiled->compiledRules)
        lines.append(line.value);
    // snack makes this check itself, but the preview is called on the page directly and needs it
    // here.
    if (page->mounted())
        page->showRulePreview(lines);
}

} // namespace bw
