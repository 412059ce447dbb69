// The editor's colours, read back from the laid-out text document.
#include "rules/overrides/code_highlighter.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

using namespace bw;

// The colour at position in the document, or "" when the text is plain.
QString colourAt(QTextDocument &doc, int position)
{
    const QTextBlock block = doc.findBlock(position);
    const int inBlock = position - block.position();
    // A syntax highlighter puts its formats in the block layout and not in the document's own
    // character formats, so a text cursor would report the text as plain.
    for (const QTextLayout::FormatRange &range : block.layout()->formats())
        if (inBlock >= range.start && inBlock < range.start + range.length && range.format.hasProperty(QTextFormat::ForegroundBrush))
            return range.format.foreground().color().name(QColor::HexRgb).toUpper();
    return {};
}

bool italicAt(QTextDocument &doc, int position)
{
    const QTextBlock block = doc.findBlock(position);
    const int inBlock = position - block.position();
    // The first range over the position decides here, whether or not it has a colour; colourAt
    // skips ranges without a foreground.
    for (const QTextLayout::FormatRange &range : block.layout()->formats())
        if (inBlock >= range.start && inBlock < range.start + range.length)
            return range.format.fontItalic();
    return false;
}

TEST(CodeHighlighter, EachLanguageGetsThePaletteColours)
{
    struct Case
    {
        // Set by hand for each case, so detection from the text plays no part in this test.
        Language language;
        const char *text;
        const char *at; // the piece whose first character is looked at
        const char *colour;
    };
    const Case cases[] = {
        {Language::yaml, "proxies:\n  - name: \"a # b\"\n", "proxies", code_colors::kName},
        {Language::yaml, "proxies:\n  - name: \"a # b\"\n", "\"a", code_colors::kString},
        {Language::yaml, "port: 7890 # mixed\n", "7890", code_colors::kLiteral},
        {Language::yaml, "port: 7890 # mixed\n", "# mixed", code_colors::kComment},
        {Language::javaScript, "function main(config) {\n  return config; // done\n}\n", "function", code_colors::kKeyword},
        {Language::javaScript, "function main(config) {\n  return config; // done\n}\n", "return", code_colors::kKeyword},
        {Language::javaScript, "function main(config) {\n  return config; // done\n}\n", "// done", code_colors::kComment},
        {Language::javaScript, "const s = 'return';\n", "'return'", code_colors::kString},
        {Language::javaScript, "/* a\n return\n*/ let x = 1;\n", " return", code_colors::kComment},
        {Language::javaScript, "/* a\n return\n*/ let x = 1;\n", "let", code_colors::kKeyword},
        {Language::json, "{\"mode\": \"rule\", \"port\": 7890, \"ok\": true}", "\"rule\"", code_colors::kString},
        {Language::json, "{\"mode\": \"rule\", \"port\": 7890, \"ok\": true}", "\"mode\"", code_colors::kName},
        {Language::json, "{\"mode\": \"rule\", \"port\": 7890, \"ok\": true}", "true", code_colors::kLiteral},
    };
    for (const Case &c : cases) {
        QTextDocument doc;
        doc.setPlainText(QString::fromUtf8(c.text));
        // The text is in the document before the highlighter is attached, and no event loop runs
        // in between. The colours read below must therefore be in the layouts when setLanguage
        // returns.
        CodeSyntaxHighlighter highlighter(&doc);
        highlighter.setLanguage(c.language);
        // This takes the first occurrence, so a piece needs enough context to be unique: the
        // quotes in "'return'" put the check on the opening quote and not on the word inside.
        const int at = int(doc.toPlainText().indexOf(QString::fromUtf8(c.at)));
        ASSERT_GE(at, 0) << c.at;
        EXPECT_EQ(colourAt(doc, at), QString::fromLatin1(c.colour)) << c.text << " at " << c.at;
        // The string_view compares the characters; two plain char pointers would be compared by
        // address.
        if (std::string_view(c.colour) == code_colors::kComment)
            EXPECT_TRUE(italicAt(doc, at)) << c.at;
    }
}

TEST(CodeHighlighter, NothingIsColouredForALanguageNotOffered)
{
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("function main(config) { return config; }\n"));
    CodeSyntaxHighlighter highlighter(&doc);
    // YAML is the single offer, so it is chosen although the text is JavaScript, and "function"
    // gets no keyword colour.
    highlighter.setLanguage(highlightLanguage({Language::yaml}, doc.toPlainText()));
    EXPECT_EQ(highlighter.language(), Language::yaml);
    EXPECT_EQ(colourAt(doc, 0), QString());
    highlighter.setLanguage(highlightLanguage({}, doc.toPlainText()));
    EXPECT_EQ(colourAt(doc, 0), QString());
    // Among several offered, the text decides.
    EXPECT_EQ(highlightLanguage({Language::yaml, Language::javaScript}, doc.toPlainText()), Language::javaScript);
    // The leading space must not hide the opening brace that tells JSON from YAML.
    EXPECT_EQ(highlightLanguage({Language::yaml, Language::json}, QStringLiteral(" {\"a\": 1}")), Language::json);
    // Unknown names are dropped, case is ignored and the order given is kept.
    EXPECT_EQ(languagesFromNames({QStringLiteral("yaml"), QStringLiteral("cobol"), QStringLiteral("JSON")}),
              (QList<Language>{Language::yaml, Language::json}));
}

} // namespace
