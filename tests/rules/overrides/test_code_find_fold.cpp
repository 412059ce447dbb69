// The editor's find bar and its folds, without a window.
#include "rules/overrides/code_find.h"
#include "rules/overrides/code_folding.h"
#include "support/recording_clipboard.h"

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

const QString kFoldYaml = QStringLiteral("proxies:\n  - name: a\n    type: ss\nrules:\n  - MATCH,DIRECT");

TEST(CodeFoldView, AClosedFoldShowsOneMarkerLineAndKeepsTheTextWhole)
{
    CodeFoldView view;
    view.setLanguage(QStringLiteral("yaml"));
    view.setText(kFoldYaml);
    EXPECT_FALSE(view.folded());
    EXPECT_EQ(view.shownText(), kFoldYaml);

    view.toggle(0);
    EXPECT_TRUE(view.folded());
    EXPECT_EQ(view.shownText(), QString::fromUtf8("proxies:\n  \u22EF\nrules:\n  - MATCH,DIRECT"));
    EXPECT_EQ(view.gutterText(), QStringLiteral("1\n\n4\n5"));
    EXPECT_EQ(view.text(), kFoldYaml);
    // The marks: the closed one on row 0, the open one ("rules:") on row 2;
    // the fold inside the closed one is not shown.
    const QVariantList marks = view.markers();
    ASSERT_EQ(marks.size(), 2);
    EXPECT_EQ(marks[0].toMap().value("row").toInt(), 0);
    EXPECT_TRUE(marks[0].toMap().value("folded").toBool());
    EXPECT_EQ(marks[1].toMap().value("row").toInt(), 2);
    EXPECT_EQ(marks[1].toMap().value("line").toInt(), 3);

    // A copy across the marker takes the hidden lines; its two ends stand
    // for the start and the end of what it hides.
    bw::test::RecordingClipboard board;
    const ScopedOverride<Clipboard *> use(installedClipboard(), &board);
    const int shownEnd = int(view.shownText().indexOf(QStringLiteral("rules")));
    EXPECT_TRUE(view.copyBetween(0, shownEnd));
    EXPECT_EQ(board.texts, QStringList{kFoldYaml.left(kFoldYaml.indexOf(QStringLiteral("rules")))});
    const int marker = int(view.shownText().indexOf(QStringLiteral("\n  ")) + 1);
    EXPECT_EQ(view.fullPosition(marker), kFoldYaml.indexOf(QStringLiteral("  - name")));
    EXPECT_EQ(view.fullPosition(marker + 3), kFoldYaml.indexOf(QStringLiteral("\nrules")));

    // Revealing a hidden line opens its fold; a line outside opens nothing.
    view.revealLine(4);
    EXPECT_TRUE(view.folded());
    view.revealLine(2);
    EXPECT_FALSE(view.folded());

    // A new text, or a line no fold starts on, opens everything.
    view.toggle(0);
    view.toggle(2);
    EXPECT_TRUE(view.folded());
    view.setText(kFoldYaml + QStringLiteral("\n"));
    EXPECT_FALSE(view.folded());
    view.setLanguage(QStringLiteral("text"));
    view.toggle(0);
    EXPECT_FALSE(view.folded());
}

TEST(CodeFoldView, NestedBracketFolds)
{
    CodeFoldView view;
    view.setLanguage(QStringLiteral("javascript"));
    view.setText(QStringLiteral("const main = (c) => {\n  if (c) {\n    x();\n  }\n  return c;\n}"));
    const QString innerClosed = QString::fromUtf8("const main = (c) => {\n  if (c) {\n    \u22EF\n  }\n  return c;\n}");
    view.toggle(1);
    EXPECT_EQ(view.shownText(), innerClosed);
    view.toggle(0);
    EXPECT_EQ(view.shownText(), QString::fromUtf8("const main = (c) => {\n  \u22EF\n}"));
    view.toggle(0);
    // The inner fold stayed closed.
    EXPECT_EQ(view.shownText(), innerClosed);
}

} // namespace
