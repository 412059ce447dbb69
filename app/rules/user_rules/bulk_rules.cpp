/*
 * Turns pasted text into rule entries, one for each line that holds a pattern. A line loses its
 * optional target prefix, has its match kind detected, and is then checked and normalized for that
 * kind. A line that fails the check still becomes an entry, carrying an error, while blank and
 * comment lines are only counted.
 */
#include "rules/user_rules/bulk_rules.h"

#include "rules/ip_address.h"

#include <QRegularExpression>

namespace bw {

namespace {

// Four numbers 0..255 without leading zeros.
bool isDottedIPv4(const QString &text)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.startsWith(u'0')))
            return false;
        for (QChar c : part)
            if (c < u'0' || c > u'9')
                return false;
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

std::optional<UserRuleTarget> prefixTarget(QChar c)
{
    if (c == u'+')
        return UserRuleTarget::proxy;
    if (c == u'-')
        return UserRuleTarget::direct;
    if (c == u'!')
        return UserRuleTarget::reject;
    return std::nullopt;
}

} // namespace

UserRuleMatch detectRuleMatch(const QString &text)
{
    const QString a = extractRuleAddress(text);
    if (a.contains(u'/') && (a.contains(u'.') || a.contains(u':')))
        return UserRuleMatch::ipcidr;
    if (isDottedIPv4(a) || isIPv6Address(a))
        return UserRuleMatch::ipcidr;
    return UserRuleMatch::suffix;
}

BulkRuleParseResult parseBulkRuleLines(const QString &text, UserRuleTarget defaultTarget)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    BulkRuleParseResult result;
    for (const QString &piece : text.split(lineBreaks)) {
        QString line = piece.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            ++result.skippedCount;
            continue;
        }
        UserRuleTarget target = defaultTarget;
        // One prefix character at most is taken: "+ a.com" becomes a.com for proxy, and a lone "-"
        // is left empty and counted as skipped.
        if (const std::optional<UserRuleTarget> chosen = prefixTarget(line.front())) {
            target = *chosen;
            line = line.mid(1).trimmed();
        }
        if (line.isEmpty()) {
            ++result.skippedCount;
            continue;
        }
        const UserRuleMatch match = detectRuleMatch(line);
        const RulePatternCheck check = normalizeRulePattern(line, match);
        BulkRuleLine entry;
        entry.text = line;
        entry.normalizedPattern = check.valid ? check.normalized : line;
        entry.match = match;
        entry.target = target;
        // An invalid entry gets an error even when the check gives no message, since the error is
        // what marks it as not to be added.
        if (!check.valid)
            entry.error = check.error.value_or(QStringLiteral("格式错误"));
        result.entries.append(entry);
    }
    return result;
}

} // namespace bw
