#include "rules/rule_compile.h"

#include "storage/db/profile_id.h"

#include <algorithm>

namespace bw {

namespace {

int targetRank(UserRuleTarget t)
{
    switch (t) {
    case UserRuleTarget::reject:
        return 0;
    case UserRuleTarget::direct:
        return 1;
    case UserRuleTarget::proxy:
        return 2;
    }
    return 2;
}

Expected<Rule, QString> newRule(const QString &line)
{
    auto id = nextProfileId();
    if (!id)
        return unexpected(id.error());
    return Rule{*id, line, std::nullopt};
}

} // namespace

Expected<UserRuleCompileResult, QString> compileUserRules(const QList<UserRule> &rules, bool includeProxyRules)
{
    QList<UserRule> ordered = rules;
    std::stable_sort(ordered.begin(), ordered.end(), [](const UserRule &a, const UserRule &b) {
        const int ra = targetRank(a.target), rb = targetRank(b.target);
        return ra != rb ? ra < rb : a.order < b.order;
    });

    const QString badFormat = QStringLiteral("格式错误");
    UserRuleCompileResult result;
    for (const UserRule &rule : ordered) {
        if (!rule.enabled || (!includeProxyRules && rule.target == UserRuleTarget::proxy))
            continue;
        const RulePatternCheck check = normalizeRulePattern(rule.pattern, rule.match);
        if (!check.valid) {
            result.errors.insert(rule.id, check.error.value_or(badFormat));
            continue;
        }
        const auto line = userRuleToCoreRule(rule);
        if (!line) {
            result.errors.insert(rule.id, badFormat);
            continue;
        }
        auto compiled = newRule(*line);
        if (!compiled)
            return unexpected(compiled.error());
        result.compiledRules.append(std::move(*compiled));
    }
    return result;
}

Expected<qsizetype, QString> internalNetworkRules(QList<Rule> &rules, const QList<QString> &suffixes,
                                                 const QList<QString> &cidrs)
{
    QList<QString> lines;
    for (const QString &suffix : suffixes) {
        const QString s = suffix.trimmed().toLower();
        if (!s.isEmpty())
            lines.append(QStringLiteral("DOMAIN-SUFFIX,") + s + QStringLiteral(",DIRECT"));
    }
    for (const QString &cidr : cidrs) {
        const QString c = cidr.trimmed();
        if (!c.isEmpty())
            lines.append((c.contains(u':') ? QStringLiteral("IP-CIDR6,") : QStringLiteral("IP-CIDR,")) + c
                         + QStringLiteral(",DIRECT,no-resolve"));
    }
    QList<Rule> added;
    added.reserve(lines.size());
    for (const QString &line : lines) {
        auto rule = newRule(line);
        if (!rule)
            return unexpected(rule.error());
        added.append(std::move(*rule));
    }
    rules.append(added);
    return added.size();
}

} // namespace bw
