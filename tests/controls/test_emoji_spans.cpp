/*
 * Checks how a name is cut into emoji and text pieces, and how those pieces become rich text. A
 * table pins what buildEmojiSpans returns, a second test pins the escaping and the font span of
 * emojiRichText, and the last ties needsEmojiRichText to the latter: where a name may stay plain,
 * its rich form must read back as the same characters.
 */
#include "controls/emoji_spans.h"

#include <QTextDocument>

#include <gtest/gtest.h>

namespace bw {
namespace {

// Code points keep joiners and selectors, which are invisible in an editor, readable here. A value
// above 0xFFFF takes two UTF-16 units, so the two indicators of one flag give a QString of size 4.
QString cps(std::initializer_list<char32_t> list)
{
    return QString::fromUcs4(list.begin(), static_cast<qsizetype>(list.size()));
}

struct Case {
    const char *what;
    QString text;
    QList<EmojiSpan> spans;
};

TEST(EmojiSpans, SplitsNamesIntoEmojiAndTextPieces)
{
    const QString japan = cps({0x1F1EF, 0x1F1F5});
    const QString family = cps({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467});
    const QString keycap = cps({'#', 0xFE0F, 0x20E3});
    const QString bareKeycap = cps({'#', 0x20E3});
    const QString loneIndicator = cps({0x1F1EF});
    const QString noRegion = cps({0x1F1FF, 0x1F1FF});  // "ZZ" names no region
    const QString copyright = cps({0xA9});
    const QString cjk = QStringLiteral("东京");

    // Neighbouring emoji stay separate pieces, so two flags give two spans, while the two
    // indicators of "ZZ" come back as one text span. A joined family of five code points must not
    // be cut at U+200D.
    const Case cases[] = {
        {"flag then place", japan + " Tokyo", {{japan, true}, {" Tokyo", false}}},
        {"family is one piece", family, {{family, true}}},
        {"keycap with selector", keycap, {{keycap, true}}},
        {"keycap without selector", bareKeycap, {{bareKeycap, true}}},
        {"plain number sign", "#", {{"#", false}}},
        {"lone digit", "7", {{"7", false}}},
        {"lone regional indicator", loneIndicator, {{loneIndicator, false}}},
        {"pair naming no region", noRegion, {{noRegion, false}}},
        {"copyright alone", copyright, {{copyright, true}}},
        {"empty", "", {}},
        {"no emoji", "Tokyo 01", {{"Tokyo 01", false}}},
        {"emoji inside text", cjk + japan + cjk, {{cjk, false}, {japan, true}, {cjk, false}}},
        {"two flags side by side", japan + japan, {{japan, true}, {japan, true}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(buildEmojiSpans(c.text), c.spans) << c.what;
}

TEST(EmojiSpans, RichTextEscapesEveryPiece)
{
    const QString japan = cps({0x1F1EF, 0x1F1F5});
    // The flag makes one emoji piece and the tags one text piece, so a single name covers both the
    // font span and the escaping, quotes included.
    const QString rich = emojiRichText(japan + "<b>x</b><img src=\"http://127.0.0.1/a.png\">");
    EXPECT_FALSE(rich.contains("<b>"));
    EXPECT_FALSE(rich.contains("<img"));
    EXPECT_TRUE(rich.contains("&lt;img src=&quot;http://127.0.0.1/a.png&quot;&gt;"));
    EXPECT_TRUE(rich.startsWith("<span style=\"font-family:'Twemoji'\">" + japan + "</span>"));
}

// A name shown as plain text must read as its rich text would.
TEST(EmojiSpans, PlainTextOnlyWhereRichTextWouldReadTheSame)
{
    const QString japan = cps({0x1F1EF, 0x1F1F5});
    const QString keycap = cps({'#', 0x20E3});
    // Tags alone need no rich text, since plain text shows them as typed. Names with outer or
    // doubled spaces, tabs or line breaks do need it even without an emoji, because HTML folds
    // such white space.
    const struct {
        QString name;
        bool rich;
    } cases[] = {
        {"Tokyo 01", false},
        {QStringLiteral("东京 02 | IEPL"), false},
        {"<b>a</b> & b", false},
        {"", false},
        {japan + " Tokyo", true},
        {"Tokyo " + japan, true},
        {keycap + " Tokyo", true},
        {cps({0xA9}), true},
        {"two  spaces", true},
        {" leading", true},
        {"trailing ", true},
        {"line\nbreak", true},
        {"tab\tbed", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(needsEmojiRichText(c.name), c.rich);
        if (!c.rich) {
            QTextDocument doc;
            doc.setHtml(emojiRichText(c.name));
            EXPECT_EQ(doc.toPlainText(), c.name);
        }
    }
}

}  // namespace
}  // namespace bw
