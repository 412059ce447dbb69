#include "rules/intranet_editor_actions.h"

#include "models/state/global_state.h"
#include "platform/one_shot.h"
#include "rules/internal_network_service.h"
#include "rules/user_rule.h"
#include "rules/user_rules/rule_risk.h"

namespace bw {

namespace {

std::optional<QString> patternError(const QString &text, UserRuleMatch match)
{
    const RulePatternCheck check = normalizeRulePattern(text, match);
    if (check.valid)
        return std::nullopt;
    return check.error.value_or(QStringLiteral("格式错误"));
}

} // namespace

std::optional<QString> intranetCidrError(const QString &text)
{
    return patternError(text, UserRuleMatch::ipcidr);
}

std::optional<QString> intranetSuffixError(const QString &text)
{
    return patternError(text, UserRuleMatch::suffix);
}

QCoro::Task<bool> confirmInCommonDialog(QString title, QString text)
{
    OneShot<bool> answer;
    globalState().showMessage(
        text, [answer](std::optional<bool> confirmed) mutable { answer.complete(confirmed.value_or(false)); }, title);
    co_return co_await answer;
}

void IntranetEditorActions::reapply()
{
    if (const QuietProfileReapply apply = quietProfileReapplyHook().current())
        apply();
}

QCoro::Task<> IntranetEditorActions::toggleUseSystemDns(bool use)
{
    co_await m_service.setInternalNetworkUseSystemDns(use);
    reapply();
}

QCoro::Task<> IntranetEditorActions::addCidr()
{
    const std::optional<QString> entered = co_await m_screen.askEntry(
        {QStringLiteral("添加内网网段"), QStringLiteral("例如 10.0.0.0/8 或 100.64.0.0/10"),
         QStringLiteral("只有这个网段范围内的 IP 会走直连"), intranetCidrError});
    if (!entered)
        co_return;
    const RulePatternCheck check = normalizeRulePattern(*entered, UserRuleMatch::ipcidr);
    // The dialog's own validator has shown why.
    if (!check.valid)
        co_return;
    if (!co_await m_service.addInternalCidr(check.normalized)) {
        m_screen.showFloatingMessage(kIntranetAddRefused);
        co_return;
    }
    reapply();
}

QCoro::Task<> IntranetEditorActions::addDomainSuffix()
{
    const std::optional<QString> entered = co_await m_screen.askEntry(
        {QStringLiteral("添加内网域名后缀"), QStringLiteral("例如 corp.example.com"),
         QStringLiteral("这个域名及它的所有子域名都会走直连"), intranetSuffixError});
    if (!entered)
        co_return;
    const RulePatternCheck check = normalizeRulePattern(*entered, UserRuleMatch::suffix);
    if (!check.valid)
        co_return;
    const RuleRiskCheck risk = ruleRiskWarningHook().current();
    const std::optional<QString> warning =
        risk ? risk(UserRuleMatch::suffix, check.normalized, UserRuleTarget::direct, false)
             : ruleRiskWarning(UserRuleMatch::suffix, check.normalized, UserRuleTarget::direct, false);
    if (warning && !co_await m_screen.confirmRisk(*warning))
        co_return;
    if (!co_await m_service.addInternalDomainSuffix(check.normalized)) {
        m_screen.showFloatingMessage(kIntranetAddRefused);
        co_return;
    }
    reapply();
}

QCoro::Task<bool> IntranetEditorActions::confirmDelete(const QString &entry)
{
    co_return co_await m_screen.confirm(QStringLiteral("删除"),
                                        QStringLiteral("确认删除 \"") + entry + QStringLiteral("\" 吗？"),
                                        QStringLiteral("删除"));
}

QCoro::Task<> IntranetEditorActions::deleteCidr(QString cidr)
{
    if (!co_await confirmDelete(cidr))
        co_return;
    co_await m_service.removeInternalCidr(cidr);
    reapply();
}

QCoro::Task<> IntranetEditorActions::deleteDomainSuffix(QString suffix)
{
    if (!co_await confirmDelete(suffix))
        co_return;
    co_await m_service.removeInternalDomainSuffix(suffix);
    reapply();
}

QCoro::Task<> IntranetEditorActions::clearAll()
{
    if (!co_await m_screen.confirm(QStringLiteral("清空全部"),
                                   QStringLiteral("将删除所有已添加的内网域名和网段，此操作不可撤销。"),
                                   QStringLiteral("全部清空")))
        co_return;
    co_await m_service.clearInternalNetwork();
    reapply();
}

} // namespace bw
