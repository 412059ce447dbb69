#pragma once

#include <QList>
#include <QString>

namespace bw {

// The family the emoji pieces of a name are drawn with.
inline constexpr auto kEmojiFontFamily = "Twemoji";

struct EmojiSpan {
    QString text;
    bool emoji = false;  // drawn with kEmojiFontFamily, else with the given style
    bool operator==(const EmojiSpan &) const = default;
};

// Length in UTF-16 units of the emoji sequence starting at `from`, or 0.
qsizetype emojiMatchAt(const QString &text, qsizetype from);

// Splits a name into its emoji sequences and the text between them, left to
// right. An empty text gives no pieces; a text without emoji gives one.
QList<EmojiSpan> buildEmojiSpans(const QString &text);

// One Qt rich text of the pieces. Each piece is escaped, so a name that holds
// markup shows that markup literally and cannot load an image.
QString emojiRichText(const QString &text);

// Whether the name reads differently as plain text than as emojiRichText: it
// holds emoji, or whitespace that rich text would fold (a run, an end, a line
// break or tab). Plain text lays out several times faster, and a page shows
// thousands of names.
bool needsEmojiRichText(const QString &text);

}  // namespace bw
