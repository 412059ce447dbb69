// The editor's find bar and its folds, without a window.
#include "rules/overrides/code_find.h"
#include "rules/overrides/code_folding.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

TEST(CodeFind, MatchesFollowCaseAndPatternSwitches)
{
    const QString text = QStringLiteral("Proxy proxy PROXY\nrules: [a.b]");
    struct Case
    {
        const char *query;
        bool matchCase, regex;
        QList<TextMatch> expected;
    };
    const Case cases[] = {
        {"proxy", false, false, {{0, 5}, {6, 5}, {12, 5}}},
        {"proxy", true, false, {{6, 5}}},
        {"pr.xy", false, false, {}},
        {"pr.xy", false, true, {{0, 5}, {6, 5}, {12, 5}}},
        {"^rules", true, true, {{18, 5}}},
        // A literal search takes brackets as written.
        {"[a.b]", true, false, {{25, 5}}},
        // Broken patterns and patterns that only match nothing find nothing.
        {"[a", false, true, {}},
        {"x*", false, true, {{3, 1}, {9, 1}, {15, 1}}},
        {"", false, false, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(findMatches(text, QString::fromLatin1(c.query), c.matchCase, c.regex), c.expected) << c.query;
}

TEST(CodeFind, TheBarCountsWrapsAndSeedsFromTheSelection)
{
    CodeFindController find;
    find.setText(QStringLiteral("a b a b a"));
    find.start(QStringLiteral("a"));
    EXPECT_TRUE(find.active());
    EXPECT_EQ(find.resultText(), QStringLiteral("1/3"));
    find.previous();
    EXPECT_EQ(find.resultText(), QStringLiteral("3/3"));
    find.next();
    EXPECT_EQ(find.resultText(), QStringLiteral("1/3"));
    find.next();
    EXPECT_EQ(find.currentStart(), 4);

    // An edit before the current match keeps the match it was on.
    find.setText(QStringLiteral("xx a b a b a"));
    EXPECT_EQ(find.currentStart(), 7);

    find.setRegex(true);
    find.setQuery(QStringLiteral("(("));
    EXPECT_EQ(find.resultText(), QStringLiteral("none"));
    EXPECT_EQ(find.currentIndex(), -1);
    find.next();
    EXPECT_EQ(find.currentIndex(), -1);

    find.close();
    EXPECT_FALSE(find.active());
    EXPECT_EQ(find.matchCount(), 0);
}

TEST(CodeFolding, RangesByIndentationAndBrackets)
{
    struct Case
    {
        Language language;
        const char *text;
        QList<FoldRange> expected;
    };
    const Case cases[] = {
        {Language::yaml, "proxies:\n  - name: a\n    type: ss\n\n  - name: b\nrules:\n  - MATCH,DIRECT\n",
         {{0, 4}, {1, 2}, {5, 6}}},
        // Comments and blank lines neither open nor end a fold.
        {Language::yaml, "a:\n# note\n  b: 1\nc: 2\n", {{0, 2}}},
        {Language::json, "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": \"}\"\n}\n", {{0, 5}, {1, 3}}},
        // Brackets inside strings and comments are text.
        {Language::javaScript, "function main(config) {\n  // }\n  const s = '{';\n  return config;\n}\n", {{0, 3}}},
        {Language::javaScript, "const a = {};\n", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(foldRanges(QString::fromUtf8(c.text), c.language), c.expected) << c.text;
}

TEST(CodeFolding, LineOfPosition)
{
    const QString text = QStringLiteral("ab\ncd\n");
    EXPECT_EQ(lineOfPosition(text, 0), 0);
    EXPECT_EQ(lineOfPosition(text, 3), 1);
    EXPECT_EQ(lineOfPosition(text, 99), 2);
}

} // namespace
