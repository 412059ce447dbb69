/*
 * Turns one rule entry into at most one warning text. ruleRiskWarning trims and lower-cases the
 * entry, then runs its checks in a fixed order and returns at the first hit: an address range
 * already sent direct, a bare top-level name, a short keyword, a site name without its ending, and
 * last a popular site sent direct. The domain and keyword checks use the cleaned text, while the
 * messages quote the pattern as it was typed. The name lists are built on first use and only read
 * afterwards.
 */
#include "rules/user_rules/rule_risk.h"

#include <array>

namespace bw {

namespace {

const QStringList &topLevelNames()
{
    static const QStringList names{
        QStringLiteral("com"), QStringLiteral("net"), QStringLiteral("org"), QStringLiteral("cn"),
        QStringLiteral("io"),  QStringLiteral("co"),  QStringLiteral("cc"),  QStringLiteral("me"),
        QStringLiteral("us"),  QStringLiteral("uk")};
    return names;
}

// A decimal number 0..255 written with digits only.
std::optional<int> octet(const QString &part)
{
    // Three characters bound the value at 999, so toInt cannot overflow. Signs and spaces fail the
    // digit test, "010" reads as 10, and "256" fails the last check.
    if (part.isEmpty() || part.size() > 3)
        return std::nullopt;
    for (QChar c : part)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    const int value = part.toInt();
    if (value > 255)
        return std::nullopt;
    return value;
}

bool isDomainMatch(UserRuleMatch match)
{
    return match == UserRuleMatch::suffix || match == UserRuleMatch::exact;
}

QString firstLabel(const QString &domain)
{
    return domain.left(domain.indexOf(u'.'));
}

// The popular site a direct rule would cut off, if any.
std::optional<QString> popularSiteSentDirect(UserRuleMatch match, const QString &p)
{
    for (const QString &site : popularSiteDomains()) {
        switch (match) {
        case UserRuleMatch::suffix:
            // The added dot keeps the match on label borders: "maps.google.com" ends with
            // ".google.com" and is reported, while "netflix.com" does not end with ".x.com".
            if (p == site || p.endsWith(u'.' + site))
                return site;
            break;
        case UserRuleMatch::exact:
            if (p == site)
                return site;
            break;
        case UserRuleMatch::keyword:
            // Here the containment runs the other way: the keyword must lie inside the site's
            // name, so "tube" reports youtube.com.
            if (p.size() >= 3 && site.contains(p))
                return site;
            break;
        case UserRuleMatch::ipcidr:
        case UserRuleMatch::process:
            break;
        }
    }
    return std::nullopt;
}

} // namespace

const QStringList &popularSiteDomains()
{
    static const QStringList sites{
        QStringLiteral("google.com"),    QStringLiteral("youtube.com"), QStringLiteral("github.com"),
        QStringLiteral("twitter.com"),   QStringLiteral("x.com"),       QStringLiteral("facebook.com"),
        QStringLiteral("instagram.com"), QStringLiteral("wikipedia.org"), QStringLiteral("openai.com"),
        QStringLiteral("chatgpt.com"),   QStringLiteral("discord.com"), QStringLiteral("telegram.org"),
        QStringLiteral("whatsapp.com")};
    return sites;
}

bool isDesktopDirectRange(const QString &pattern)
{
    const qsizetype slash = pattern.indexOf(u'/');
    const QStringList parts = (slash < 0 ? pattern : pattern.left(slash)).split(u'.');
    if (parts.size() != 4)
        return false;
    std::array<int, 4> n{};
    for (int i = 0; i < 4; ++i) {
        const std::optional<int> value = octet(parts.at(i));
        if (!value)
            return false;
        n[i] = *value;
    }
    return n[0] == 10 || (n[0] == 172 && n[1] >= 16 && n[1] <= 31) || (n[0] == 192 && n[1] == 168)
        || (n[0] == 100 && n[1] >= 64 && n[1] <= 127) || (n[0] == 169 && n[1] == 254)
        || (n[0] >= 224 && n[0] <= 239) || (n[0] == 255 && n[1] == 255 && n[2] == 255 && n[3] == 255);
}

std::optional<QString> ruleRiskWarning(UserRuleMatch match, const QString &pattern, UserRuleTarget target,
                                       bool desktop)
{
    const QString p = pattern.trimmed().toLower();
    if (p.isEmpty() || match == UserRuleMatch::process)
        return std::nullopt;

    if (desktop && match == UserRuleMatch::ipcidr && isDesktopDirectRange(pattern))
        return QStringLiteral("这个网段在桌面端已默认直连本地网络，本条规则在桌面端不会额外生效。\n\n"
                              "如果你同时也在手机 / 旧版客户端使用同一份规则，仍可以保存——那些平台不受此默认影响。");

    if (isDomainMatch(match) && topLevelNames().contains(p))
        return u'"' + pattern + QStringLiteral("\" 是一个顶级域名，会匹配几乎所有网站。请改用完整域名，例如 ")
            + QStringLiteral("example.com") + QStringLiteral("。");

    if (match == UserRuleMatch::keyword && p.size() < 4)
        return QStringLiteral("关键词 \"") + pattern
            + QStringLiteral("\" 太短，会命中大量无关的网址。建议改用「包含子域名」匹配完整域名。");

    // A dotless entry such as "google" equals the first label of google.com, which is then named
    // as the likely meaning. An unlisted word such as "intranet" passes without a warning.
    if (isDomainMatch(match) && !p.contains(u'.')) {
        for (const QString &site : popularSiteDomains()) {
            if (p == firstLabel(site))
                return u'"' + pattern + QStringLiteral("\" 不是完整域名，写了不会生效。你是想匹配 ") + site
                    + QStringLiteral(" 吗？请改成 ") + site + QStringLiteral(" 试试。");
        }
    }

    if (target == UserRuleTarget::direct) {
        if (const std::optional<QString> site = popularSiteSentDirect(match, p))
            return QStringLiteral("把 ") + *site
                + QStringLiteral(" 这类网站加到「直连」，会让它在国内打不开。这类网站通常需要走代理。\n\n"
                                 "只有当你**确定**自己有特殊网络环境（比如公司专线已经能直接访问），才需要这样做。");
    }
    return std::nullopt;
}

} // namespace bw
