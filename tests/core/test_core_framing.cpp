// How the core's byte stream becomes lines, and the ids requests carry.

#include "core/core_line_reader.h"
#include "platform/unique_id.h"
#include "support/fake_clock.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using namespace bw;

// Checks how chunks of bytes are cut into text lines, how strictly their UTF-8 is judged and what
// form a request id has. The reader tests feed their chunks in order, since the place where one
// chunk stops is itself part of a case, and collect lines and errors through callbacks. Where a
// line cap is under test it is set before the first feed, with a further callback that tells how
// long the line had grown. The last two tests need no reader and call plain functions.
struct Split
{
    QStringList lines;
    QStringList errors;
};

Split split(const QList<QByteArray> &chunks, bool finish)
{
    // Declared before the reader, whose callbacks write into it by reference.
    Split out;
    CoreLineReader reader([&](const QString &l) { out.lines.append(l); },
                          [&](const QString &e) { out.errors.append(e); });
    for (const QByteArray &c : chunks)
        reader.feed(c);
    // Without this call an unended line stays in the reader: "abc" alone gives no line, while
    // "a\nlast" followed by finish gives both "a" and "last".
    if (finish)
        reader.finish();
    return out;
}

TEST(CoreLineReader, SplitsAtEveryLineEnd)
{
    struct Row
    {
        const char *what;
        QList<QByteArray> chunks;
        bool finish;
        QStringList lines;
    };
    // A CR at the end of a chunk has to be remembered. For "a\r" then "\nb\n" the LF belongs to
    // the CR before it, so the result is a, b and not a, an empty line, b.
    const Row rows[] = {
        {"LF", {"a\nb\n"}, false, {"a", "b"}},
        {"CR LF", {"a\r\nb\r\n"}, false, {"a", "b"}},
        {"lone CR", {"a\rb\r"}, false, {"a", "b"}},
        {"mixed", {"a\rb\r\nc\nd"}, false, {"a", "b", "c"}},
        {"CR LF split across chunks", {"a\r", "\nb\n"}, false, {"a", "b"}},
        {"CR then a new line in the next chunk", {"a\r", "b\n"}, false, {"a", "b"}},
        {"line across chunks waits for its end", {"{\"a\":", "1}\n"}, false, {"{\"a\":1}"}},
        {"unterminated line waits", {"abc"}, false, {}},
        {"unterminated last line at the end", {"a\nlast"}, true, {"a", "last"}},
        {"empty lines are lines", {"\n\r\n"}, false, {"", ""}},
        {"multi-byte text split across chunks", {"\xe4\xbd", "\xa0\n"}, false, {QString::fromUtf8("\xe4\xbd\xa0")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const Split s = split(row.chunks, row.finish);
        EXPECT_EQ(s.lines, row.lines);
        EXPECT_TRUE(s.errors.isEmpty());
    }
}

TEST(CoreLineReader, MalformedUtf8IsAnErrorAndReadingGoesOn)
{
    // The byte 0xff cannot occur in UTF-8. The two bad bytes share one line, which is dropped
    // whole and gives one error, not two.
    const Split s = split({"ok\n\xff\xfe\nnext\n"}, false);
    EXPECT_EQ(s.lines, (QStringList{"ok", "next"}));
    ASSERT_EQ(s.errors.size(), 1);
}

TEST(CoreLineReader, ALinePastTheCapEndsTheStreamAndItsBytesAreLetGo)
{
    struct Row
    {
        const char *what;
        QList<QByteArray> chunks;
        QStringList lines;
        // How much of the line had come when it passed the cap; 0 for none.
        qsizetype overflowAt;
    };
    // A cap of 8 bytes.
    const Row rows[] = {
        {"a line of the cap's length", {"12345678\n", "next\n"}, {"12345678", "next"}, 0},
        {"one byte more, ended in the same chunk", {"ok\n123456789\nnext\n"}, {"ok"}, 9},
        {"an unended line across chunks", {"ok\n1234", "5678", "9", "\nnext\n"}, {"ok"}, 9},
        {"an unended line in one chunk", {"ok\n1234567890123"}, {"ok"}, 13},
        {"CR LF ends a line of the cap's length", {"12345678\r", "\nnext\n"}, {"12345678", "next"}, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        QStringList lines;
        QList<qsizetype> overflows;
        CoreLineReader reader([&](const QString &l) { lines.append(l); }, [](const QString &) {});
        // The cap counts a line's own bytes without its ending, so "12345678\n" still passes. The
        // callback gets the length reached: "1234", "5678" and "9" report 9, while 13 bytes in one
        // chunk report 13.
        reader.setLineCap(8, [&](qsizetype bytes) { overflows.append(bytes); });
        for (const QByteArray &c : row.chunks) {
            // Feeding goes on after an overflow on purpose: the "next" that follows the long line
            // must not come out.
            reader.feed(c);
            EXPECT_LE(reader.pendingBytes(), 8);
        }
        reader.finish();
        EXPECT_EQ(lines, row.lines);
        // Comparing whole lists also shows that an overflow is reported once, however many chunks
        // follow it.
        EXPECT_EQ(overflows, row.overflowAt ? QList<qsizetype>{row.overflowAt} : QList<qsizetype>{});
        EXPECT_EQ(reader.overflowed(), row.overflowAt != 0);
        EXPECT_EQ(reader.pendingBytes(), 0);
    }
}

TEST(CoreLineReader, WithoutALineEndNoMoreThanTheDefaultCapIsKept)
{
    qsizetype overflowAt = 0;
    CoreLineReader reader(CoreLineReader::Utf8Lines{}, [](const QByteArray &) {}, [](const QString &) {});
    reader.setLineCap(CoreLineReader::kMaxLineBytes, [&](qsizetype bytes) { overflowAt = bytes; });
    const QByteArray chunk(1024 * 1024, 'x');
    qsizetype fed = 0;
    // The second condition ends the loop if no overflow is ever reported. It still lets one chunk
    // start at exactly the cap, the one that has to go over it.
    while (!reader.overflowed() && fed <= CoreLineReader::kMaxLineBytes) {
        reader.feed(chunk);
        fed += chunk.size();
        ASSERT_LE(reader.pendingBytes(), CoreLineReader::kMaxLineBytes);
    }
    EXPECT_TRUE(reader.overflowed());
    // Holds because the cap is a whole number of 1 MiB chunks: the chunk that fills it exactly is
    // kept, and the next one overflows.
    EXPECT_EQ(overflowAt, CoreLineReader::kMaxLineBytes + chunk.size());
    EXPECT_EQ(reader.pendingBytes(), 0);
}

TEST(Utf8Check, RejectsWhatAStrictDecoderRejects)
{
    struct Row
    {
        const char *what;
        QByteArray bytes;
        qsizetype firstBad;
    };
    // A wrong byte is reported at its own index, but a sequence cut short at the end is reported
    // at its lead byte: "ab\xe4\xbd" gives 2. The literal before "b" is split because the hex
    // escape would otherwise take the b as a digit.
    const Row rows[] = {
        {"ASCII", "plain", -1},
        {"two, three and four bytes", "\xc3\xa9\xe4\xbd\xa0\xf0\x9f\x98\x80", -1},
        {"lone continuation byte", "a\x80", 1},
        {"overlong slash", "\xc0\xaf", 0},
        {"overlong three-byte form", "\xe0\x80\xaf", 1},
        {"surrogate half", "\xed\xa0\x80", 1},
        {"above U+10FFFF", "\xf4\x90\x80\x80", 1},
        {"truncated sequence", "ab\xe4\xbd", 2},
        {"bad continuation", "\xe4\x41\xa0", 1},
        // Long enough for the check to skip ASCII a block at a time.
        {"bad byte after a long ASCII run", QByteArray(37, 'a') + "\xff", 37},
        {"characters across blocks", QByteArray(14, 'a') + "\xe4\xbd\xa0" + QByteArray(20, 'b') + "\xe4\xbd\xa0", -1},
        {"bad continuation in a later block", QByteArray(20, 'a') + "\xe4\xbd" "b" + QByteArray(20, 'c'), 22},
        {"truncated at the end of a long line", QByteArray(31, 'a') + "\xf0\x9f\x98", 31},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(firstInvalidUtf8(row.bytes), row.firstBad);
    }
}

TEST(UniqueId, MicrosecondsThenEightLettersAndDistinctWithinOneMicrosecond)
{
    test::ScopedFakeClock clock; // time stands still
    const QString a = uniqueId();
    const QString b = uniqueId();
    const QRegularExpression form(QStringLiteral("^([0-9]+)([a-z]{8})$"));
    const auto ma = form.match(a);
    ASSERT_TRUE(ma.hasMatch()) << a.toStdString();
    ASSERT_TRUE(form.match(b).hasMatch()) << b.toStdString();
    EXPECT_EQ(ma.captured(1), QString::number(clock->nowUs()));
    // With the clock standing still both ids carry the same digits, so the difference has to come
    // from the letters.
    EXPECT_NE(a, b);
}

} // namespace
