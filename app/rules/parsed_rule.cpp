/*
 * Converts between a rule line and its parts, and answers two questions about catch-all targets.
 * parseRule() works from both ends: the type from the front, flags and target from the back, and
 * what remains between them is the content. formatRule() joins the parts in that same order.
 * ruleTypeTakesFlags() limits what is written, not what is read, so flags parsed from a flagless
 * type disappear on formatting.
 */
#include "rules/parsed_rule.h"

#include <QStringList>

namespace bw {

bool ruleTypeTakesFlags(RuleAction action)
{
    switch (action) {
    case RuleAction::GEOIP:
    case RuleAction::IP_ASN:
    case RuleAction::SRC_IP_ASN:
    case RuleAction::IP_CIDR:
    case RuleAction::IP_CIDR6:
    case RuleAction::IP_SUFFIX:
    case RuleAction::RULE_SET:
        return true;
    default:
        return false;
    }
}

ParsedRule parseRule(const QString &line)
{
    QStringList parts = line.split(QLatin1Char(','), Qt::KeepEmptyParts);
    ParsedRule rule;
    rule.ruleAction = ruleActionOfLine(line);

    // Flags only count at the end, in either order, and never eat the target.
    const qsizetype keep = rule.ruleAction == RuleAction::MATCH ? 2 : 3;
    // "MATCH,DIRECT,src" has three parts and keeps two, so "src" is taken as a flag;
    // "DOMAIN,example.com,src" is already at its minimum of three, so "src" stays the target.
    while (parts.size() > keep) {
        if (parts.last() == QLatin1String("src"))
            rule.src = true;
        else if (parts.last() == QLatin1String("no-resolve"))
            rule.noResolve = true;
        else
            break;
        parts.removeLast();
    }

    // Splitting yields at least one part even for an empty line, so last() is valid. A line
    // without commas becomes its own target.
    const QString last = parts.last();
    if (rule.ruleAction == RuleAction::SUB_RULE)
        rule.subRule = last;
    else
        rule.ruleTarget = last;

    // "AND,((DOMAIN,a.com),(NETWORK,UDP)),DIRECT" splits into six parts; the four in the middle
    // are joined again into the original content. With two parts or fewer the content is empty
    // text, not none.
    const QString middle = parts.size() > 2 ? parts.mid(1, parts.size() - 2).join(QLatin1Char(',')) : QString();
    if (rule.ruleAction == RuleAction::RULE_SET)
        rule.ruleProvider = middle;
    else
        rule.content = middle;
    return rule;
}

QString formatRule(const ParsedRule &rule)
{
    QStringList parts{toQString(ruleKeyword(rule.ruleAction))};
    if (rule.ruleAction == RuleAction::RULE_SET) {
        // A missing part is written as empty text so that the parts after it keep their positions.
        parts << rule.ruleProvider.value_or(QString());
    } else {
        const QString content = rule.content.value_or(QString());
        // A catch-all has no content part; writing an empty one would turn
        // "MATCH,DIRECT" into "MATCH,,DIRECT", which the core does not read
        // as a catch-all.
        if (rule.ruleAction != RuleAction::MATCH || !content.isEmpty())
            parts << content;
    }
    if (rule.ruleAction == RuleAction::SUB_RULE)
        parts << rule.subRule.value_or(QString());
    else
        parts << rule.ruleTarget.value_or(QString());
    if (ruleTypeTakesFlags(rule.ruleAction)) {
        if (rule.src)
            parts << QStringLiteral("src");
        if (rule.noResolve)
            parts << QStringLiteral("no-resolve");
    }
    return parts.join(QLatin1Char(','));
}

bool hasMatchRuleTarget(const Json &rules)
{
    if (!rules.is_array())
        return false;
    // Entries that are not strings or have no comma are skipped. One usable line at any position
    // is enough; starting from the back merely finds a trailing catch-all sooner.
    for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
        if (!it->is_string())
            continue;
        const QStringList parts = fromStd(it->get<std::string>()).split(QLatin1Char(','));
        if (parts.size() < 2)
            continue;
        const QString target = parts.at(1).trimmed();
        if (parts.at(0).trimmed().toUpper() == QLatin1String("MATCH") && !target.isEmpty()
            && target.toUpper() != QLatin1String("MATCH"))
            return true;
    }
    return false;
}

bool isMatchTargetRule(const ParsedRule &rule)
{
    return rule.ruleTarget && rule.ruleTarget->toUpper() == QLatin1String("MATCH");
}

} // namespace bw
