/*
 * Runs tables of sample rules through ruleRiskWarning and checks the text of the warning or its
 * absence, then tests two neighbours, isDesktopDirectRange and popularSiteDomains, on their own.
 * The warning table fixes precedence as well as wording: some rows meet more than one condition,
 * and the expected opening shows which one must answer. A warning is compared by its opening and
 * one contained part, so the rest of its text can change without breaking a row.
 */
#include "rules/user_rules/rule_risk.h"

#include <gtest/gtest.h>

using namespace bw;

namespace {

using M = UserRuleMatch;
using T = UserRuleTarget;

// One rule and the warning expected for it. An empty startsWith demands no warning, and holds is
// then not looked at. With startsWith set, an empty holds passes for any text, since a string
// always contains the empty one.
struct RiskCase
{
    const char *why;
    M match;
    QString pattern;
    T target;
    bool desktop;
    // The start of the expected warning, or empty for none.
    QString startsWith;
    // A part the warning must hold (the quoted pattern, the named site).
    QString holds;
};

// Openings shared by several rows. The second and third stop just before the quoted pattern or the
// site name, so a row can append its own, as in kShortKeyword + "com\"".
const QString kDesktopRange = QStringLiteral("这个网段在桌面端已默认直连本地网络");
const QString kShortKeyword = QStringLiteral("关键词 \"");
const QString kDirectSite = QStringLiteral("把 ");

TEST(RuleRiskWarning, StepsInOrderFirstWins)
{
    // A direct keyword "com" is both short and part of known sites, and the short-keyword text
    // must win. "tube" is long enough to reach the site check, which warns for direct and stays
    // silent for proxy.
    const QList<RiskCase> cases{
        {"empty pattern", M::suffix, "  ", T::direct, true, {}, {}},
        {"process never warns", M::process, "com", T::direct, true, {}, {}},
        {"top-level name quoted as typed", M::suffix, "COM", T::proxy, false, "\"COM\" 是一个顶级域名", "例如 "},
        {"top-level name as exact", M::exact, " uk ", T::reject, false, "\" uk \" 是一个顶级域名", {}},
        {"com as keyword is the short-keyword text", M::keyword, "com", T::proxy, false, kShortKeyword + "com\"",
         {}},
        {"short keyword whatever the target", M::keyword, "ab", T::reject, false, kShortKeyword + "ab\" 太短", {}},
        {"long keyword inside a site, direct", M::keyword, "tube", T::direct, false, kDirectSite + "youtube.com",
         {}},
        {"long keyword inside a site, proxy", M::keyword, "tube", T::proxy, false, {}, {}},
        {"bare first label names the site twice", M::suffix, "github", T::proxy, false,
         "\"github\" 不是完整域名", "匹配 github.com 吗？请改成 github.com 试试"},
        {"bare x names x.com", M::exact, "X", T::reject, false, "\"X\" 不是完整域名", "x.com"},
        {"sub-domain suffix direct names the site", M::suffix, "api.openai.com", T::direct, false,
         kDirectSite + "openai.com", "**确定**"},
        {"sub-domain exact direct does not", M::exact, "api.openai.com", T::direct, false, {}, {}},
        {"exact site direct", M::exact, "Telegram.org", T::direct, false, kDirectSite + "telegram.org", {}},
        {"look-alike domain is not the site", M::suffix, "notgoogle.com", T::direct, false, {}, {}},
        {"short keyword before the direct-site check", M::keyword, "com", T::direct, false, kShortKeyword, {}},
        {"keyword of many sites names the first", M::keyword, ".com", T::direct, false, kDirectSite + "google.com",
         {}},
        {"private range, desktop on", M::ipcidr, "10.1.0.0/16", T::direct, true, kDesktopRange, "\n\n"},
        {"private range, desktop off", M::ipcidr, "10.1.0.0/16", T::direct, false, {}, {}},
        {"desktop step before any other", M::ipcidr, "192.168.1.0/24", T::proxy, true, kDesktopRange, {}},
        {"a range never names a site", M::ipcidr, "8.8.8.8/32", T::direct, true, {}, {}},
        {"a pattern with spaces is quoted as passed", M::suffix, "  io ", T::direct, false, "\"  io \" 是", {}},
        {"ordinary domain", M::suffix, "corp.example.com", T::direct, true, {}, {}},
    };
    for (const RiskCase &c : cases) {
        const std::optional<QString> warning = ruleRiskWarning(c.match, c.pattern, c.target, c.desktop);
        if (c.startsWith.isEmpty()) {
            EXPECT_FALSE(warning) << c.why << ": " << warning.value_or(QString()).toStdString();
            continue;
        }
        // Ends the whole test on failure, because the next two checks dereference the optional.
        ASSERT_TRUE(warning) << c.why;
        EXPECT_TRUE(warning->startsWith(c.startsWith)) << c.why << ": " << warning->toStdString();
        EXPECT_TRUE(warning->contains(c.holds)) << c.why << ": " << warning->toStdString();
    }
}

TEST(RuleRiskWarning, DesktopDirectRanges)
{
    const QList<std::pair<QString, bool>> cases{
        {"10.1.0.0/16", true},       {"192.168.1.0/24", true},     {"100.64.0.0/10", true},
        {"169.254.0.0/16", true},    {"224.0.0.0/4", true},        {"239.255.255.250", true},
        {"255.255.255.255/32", true}, {"172.16.0.0/12", true},     {"172.31.255.0/24", true},
        {"192.169.0.0/16", false},   {"172.32.0.0/16", false},     {"100.128.0.0/10", false},
        {"172.15.0.0/16", false},    {"255.255.255.254/32", false}, {"240.0.0.0/4", false},
        {"10.a.0.0/8", false},       {"10.0.0/8", false},          {"10.0.0.0.0", false},
        {"10.256.0.0/16", false},    {"fd00::/8", false},          {"::ffff:10.0.0.1", false},
        {"", false},                 {"10..0.0", false},           {"+10.0.0.0", false},
    };
    for (const auto &[pattern, direct] : cases)
        EXPECT_EQ(isDesktopDirectRange(pattern), direct) << pattern.toStdString();
}

TEST(RuleRiskWarning, ThirteenTwoLabelSites)
{
    const QStringList &sites = popularSiteDomains();
    ASSERT_EQ(sites.size(), 13);
    // One dot means exactly two labels, as in openai.com; a sub-domain such as api.openai.com
    // would have two dots and fail here.
    for (const QString &s : sites)
        EXPECT_EQ(s.count(u'.'), 1) << s.toStdString();
}

} // namespace
