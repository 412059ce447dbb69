/*
 * Checks, table by table, how pasted text turns into rule lines and how a single address is
 * classified. Parsing splits the text, drops blanks and comments into a count, and gives each
 * remaining line a target, a match type, a normalized pattern and perhaps an error. Both functions
 * are called with plain values, so the cases share no state and can be reordered or extended
 * freely.
 */
#include "rules/user_rules/bulk_rules.h"

#include <gtest/gtest.h>

using namespace bw;

namespace {

using M = UserRuleMatch;
using T = UserRuleTarget;

BulkRuleLine line(QString text, QString normalized, M match, T target, std::optional<QString> error = {})
{
    return BulkRuleLine{std::move(text), std::move(normalized), match, target, std::move(error)};
}

// The why text is printed with each failure, since all cases run inside one test.
struct ParseCase
{
    const char *why;
    QString text;
    T defaultTarget;
    QList<BulkRuleLine> entries;
    int skipped;
};

TEST(ParseBulkRuleLines, Table)
{
    // A run of CR and LF is one break, so a leading "\n\n" yields one empty piece and the first
    // case counts 4. The prefixes +, - and ! choose proxy, direct and reject over the default
    // target and are cut from the kept text. An invalid line stays in the entries with its error
    // and is not counted as skipped. Of two addresses on one line, the first becomes the pattern
    // while the text keeps both.
    const QList<ParseCase> cases{
        {"only blanks and comments", "\n\n  \n# a comment\r\n   #another", T::direct, {}, 4},
        {"runs of CR and LF are one break", "a.com\r\n\r\n\rb.com\n\n", T::proxy,
         {line("a.com", "a.com", M::suffix, T::proxy), line("b.com", "b.com", M::suffix, T::proxy)}, 1},
        {"the three prefixes, trimmed after", "+ one.com\n- 10.0.0.0/8\n!ads", T::direct,
         {line("one.com", "one.com", M::suffix, T::proxy), line("10.0.0.0/8", "10.0.0.0/8", M::ipcidr, T::direct),
          line("ads", "ads", M::suffix, T::reject)},
         0},
        {"a prefix with nothing after it", "+\n -  \n!", T::direct, {}, 3},
        {"a full web address becomes its host", "https://Www.Example.com:8443/path?q=1#top", T::reject,
         {line("https://Www.Example.com:8443/path?q=1#top", "www.example.com", M::suffix, T::reject)}, 0},
        {"a wildcard domain", "*.corp.example.com", T::direct,
         {line("*.corp.example.com", "corp.example.com", M::suffix, T::direct)}, 0},
        {"bare addresses get their full prefix", "1.2.3.4\n2001:db8::1", T::direct,
         {line("1.2.3.4", "1.2.3.4/32", M::ipcidr, T::direct),
          line("2001:db8::1", "2001:db8::1/128", M::ipcidr, T::direct)},
         0},
        {"an invalid line keeps its error and its text", "bad_host!.com\n10.0.0.0/40", T::direct,
         {line("bad_host!.com", "bad_host!.com", M::suffix, T::direct, QStringLiteral("域名包含非法字符")),
          line("10.0.0.0/40", "10.0.0.0/40", M::ipcidr, T::direct, QStringLiteral("子网掩码不正确"))},
         0},
        {"a line holding two addresses", "a.com b.com", T::direct,
         {line("a.com b.com", "a.com", M::suffix, T::direct)}, 0},
        {"empty text is one empty line", "", T::direct, {}, 1},
    };
    for (const ParseCase &c : cases) {
        const BulkRuleParseResult result = parseBulkRuleLines(c.text, c.defaultTarget);
        EXPECT_EQ(result.skippedCount, c.skipped) << c.why;
        // Must stop the test on a mismatch, because the loop below indexes the result by the
        // expected size.
        ASSERT_EQ(result.entries.size(), c.entries.size()) << c.why;
        for (qsizetype i = 0; i < c.entries.size(); ++i) {
            const BulkRuleLine &got = result.entries.at(i);
            const BulkRuleLine &want = c.entries.at(i);
            EXPECT_EQ(got.text, want.text) << c.why;
            EXPECT_EQ(got.normalizedPattern, want.normalizedPattern) << c.why;
            EXPECT_EQ(got.match, want.match) << c.why << " " << got.text.toStdString();
            EXPECT_EQ(got.target, want.target) << c.why;
            EXPECT_EQ(got.error, want.error) << c.why << " " << got.error.value_or("none").toStdString();
        }
    }
}

TEST(DetectRuleMatch, AddressesAndRangesAreIpcidr)
{
    const QList<std::pair<QString, M>> cases{
        {"10.0.0.0/8", M::ipcidr},      {"fd00::/8", M::ipcidr},      {"192.168.1.1", M::ipcidr},
        {"::1", M::ipcidr},             {"01.2.3.4", M::suffix},      {"1.2.3", M::suffix},
        {"example.com/path", M::suffix}, {"http://1.2.3.4:80/x", M::ipcidr}, {"example.com", M::suffix},
        {"1.2.3.4.5", M::suffix},
    };
    for (const auto &[text, match] : cases)
        EXPECT_EQ(detectRuleMatch(text), match) << text.toStdString();
}

} // namespace
