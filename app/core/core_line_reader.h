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
class CoreLineReader final
{
public:
    using LineHandler = std::function<void(const QString &line)>;
    using Utf8LineHandler = std::function<void(const QByteArray &utf8)>;
    using ErrorHandler = std::function<void(const QString &error)>;
    struct Utf8Lines
    {
    };

    CoreLineReader(LineHandler onLine, ErrorHandler onError);
    // Hands each line on as the bytes it came in, once checked as UTF-8: a
    // reply of megabytes is then read from them without turning it into a
    // QString and back.
    CoreLineReader(Utf8Lines, Utf8LineHandler onLine, ErrorHandler onError);

    void feed(const QByteArray &bytes);
    // The end of the stream: an unterminated last line is still delivered.
    void finish();

private:
    void deliver(const QByteArray &raw);

    LineHandler m_onLine;
    Utf8LineHandler m_onUtf8Line;
    ErrorHandler m_onError;
    QByteArray m_partial;
    bool m_skipLeadingLf = false;
};

// Checks bytes as strict UTF-8 (no overlong forms, surrogates or code points
// above U+10FFFF). Gives the offset of the first bad byte, or -1.
qsizetype firstInvalidUtf8(const QByteArray &bytes);

} // namespace bw
