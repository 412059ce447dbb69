#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace bw {

// Splits the core's byte stream into lines at LF, CR LF or a lone CR and
// decodes each as UTF-8. A CR that ends one chunk ends its line at once; an
// LF opening the next chunk is then the rest of that CR LF, not an empty line.
// A line with malformed UTF-8 is reported as a stream error (never repaired
// with replacement characters) and reading goes on with the next line.
//
// A line may be at most a cap long (kMaxLineBytes unless set otherwise). A
// peer that goes past it without a line end is broken: what it sent of that
// line is let go at once, the overflow handler is told, and the reader takes
// nothing more from that stream. The lines before it are delivered as usual.
class CoreLineReader final
{
public:
    // Several times the longest line a real core sends: at 50,000 lines with
    // 50,000 rules its getConfig reply is about 13 MB and its getProxies
    // reply about 10 MB (20 MB with every field the core can report).
    static constexpr qsizetype kMaxLineBytes = qsizetype(64) * 1024 * 1024;

    using LineHandler = std::function<void(const QString &line)>;
    using Utf8LineHandler = std::function<void(const QByteArray &utf8)>;
    using ErrorHandler = std::function<void(const QString &error)>;
    // How many bytes of the line had come when it passed the cap.
    using OverflowHandler = std::function<void(qsizetype bytes)>;
    struct Utf8Lines
    {
    };

    CoreLineReader(LineHandler onLine, ErrorHandler onError);
    // Hands each line on as the bytes it came in, once checked as UTF-8: a
    // reply of megabytes is then read from them without turning it into a
    // QString and back.
    CoreLineReader(Utf8Lines, Utf8LineHandler onLine, ErrorHandler onError);

    // Without a handler a line past the cap only ends the stream.
    void setLineCap(qsizetype maxBytes, OverflowHandler onOverflow);

    void feed(const QByteArray &bytes);
    // The end of the stream: an unterminated last line is still delivered.
    void finish();
    // A line passed the cap; nothing more is read.
    bool overflowed() const { return m_overflowed; }
    // What is held of a line not yet ended.
    qsizetype pendingBytes() const { return m_partial.size(); }

private:
    void deliver(const QByteArray &raw);
    void overflow(qsizetype bytes);

    LineHandler m_onLine;
    Utf8LineHandler m_onUtf8Line;
    ErrorHandler m_onError;
    OverflowHandler m_onOverflow;
    qsizetype m_maxLineBytes = kMaxLineBytes;
    QByteArray m_partial;
    bool m_skipLeadingLf = false;
    bool m_overflowed = false;
};

// Checks bytes as strict UTF-8 (no overlong forms, surrogates or code points
// above U+10FFFF). Gives the offset of the first bad byte, or -1.
qsizetype firstInvalidUtf8(const QByteArray &bytes);

} // namespace bw
