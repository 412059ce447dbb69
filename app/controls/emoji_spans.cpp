/*
 * Finds emoji in a name by longest match against a table of known sequences. Splitting steps
 * through the text with emojiMatchAt, and the rich text is built from the resulting spans. The
 * plain-text check uses the same matcher, so both agree on what counts as emoji.
 */
#include "controls/emoji_spans.h"

#include <QSet>

#include <algorithm>
#include <cstdint>

namespace bw {
namespace {

constexpr uint32_t kSequences[] = {
#include "controls/emoji_table.inc"
};

// The table lists code points, with a 0 closing each sequence. The last one needs its 0 too, or it
// is never inserted, and a sequence must not be empty because its first unit is read.
struct EmojiTable {
    QSet<QString> sequences;
    QSet<char16_t> firstUnits;
    qsizetype longest = 0;

    EmojiTable()
    {
        QString current;
        for (const uint32_t cp : kSequences) {
            if (cp == 0) {
                firstUnits.insert(current.at(0).unicode());
                // Counted in UTF-16 units, in which a code point above U+FFFF takes two.
                longest = std::max(longest, current.size());
                sequences.insert(current);
                current.clear();
                continue;
            }
            const char32_t c = cp;
            current += QString::fromUcs4(&c, 1);
        }
    }
};

const EmojiTable &table()
{
    static const EmojiTable t;
    return t;
}

}  // namespace

qsizetype emojiMatchAt(const QString &text, qsizetype from)
{
    const EmojiTable &t = table();
    if (from >= text.size() || !t.firstUnits.contains(text.at(from).unicode()))
        return 0;
    const qsizetype most = std::min(t.longest, text.size() - from);
    // Longest first, so a thumbs-up with a skin tone (4 units) wins over the bare one (2 units)
    // when the table holds both.
    for (qsizetype len = most; len > 0; --len) {
        if (t.sequences.contains(text.mid(from, len)))
            return len;
    }
    return 0;
}

QList<EmojiSpan> buildEmojiSpans(const QString &text)
{
    QList<EmojiSpan> spans;
    qsizetype position = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype len = emojiMatchAt(text, i);
        if (len == 0) {
            ++i;
            continue;
        }
        // `position` marks the end of the last emoji; the text since then is flushed first to keep
        // the order.
        if (i > position)
            spans.append({text.mid(position, i - position), false});
        spans.append({text.mid(i, len), true});
        i += len;
        position = i;
    }
    if (position < text.size())
        spans.append({text.mid(position), false});
    return spans;
}

QString emojiRichText(const QString &text)
{
    QString out;
    for (const EmojiSpan &span : buildEmojiSpans(text)) {
        const QString piece = span.text.toHtmlEscaped();
        if (span.emoji)
            out += QStringLiteral("<span style=\"font-family:'%1'\">%2</span>")
                       .arg(QLatin1String(kEmojiFontFamily), piece);
        else
            out += piece;
    }
    return out;
}

bool needsEmojiRichText(const QString &text)
{
    // Starting as true makes a leading space count as a run; still true at the end, it reveals a
    // trailing one.
    bool lastWasSpace = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            if (lastWasSpace || c != u' ')
                return true;
            lastWasSpace = true;
            continue;
        }
        lastWasSpace = false;
        if (emojiMatchAt(text, i) > 0)
            return true;
    }
    return lastWasSpace && !text.isEmpty();
}

}  // namespace bw
