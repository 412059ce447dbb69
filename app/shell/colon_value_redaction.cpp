#include "shell/colon_value_redaction.h"

#include "shell/startup_failure.h"

#include <QRegularExpression>

#include <optional>

namespace bw {

namespace {

const QString kMask = QStringLiteral("<redacted>");

// The text as plain UTF-16 units: every step below reads one unit at a
// time, and a whole upload bundle passes through here.
struct Text
{
    const char16_t *d = nullptr;
    qsizetype n = 0;
};

bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

// A quote opens a scalar only where a token starts, so the apostrophe of
// "can't" opens nothing.
bool opensQuote(Text t, qsizetype at, qsizetype lineStart)
{
    if (at == lineStart)
        return true;
    const char16_t before = t.d[at - 1];
    return isBlank(before) || before == u'[' || before == u'{' || before == u',' || before == u':';
}

// The position of the quote that closes a scalar quoted with `quote` whose
// text starts at `from`, or -1 when the line ends first. Double quotes take
// backslash escapes, single quotes a doubled quote.
qsizetype closingQuote(Text t, qsizetype from, char16_t quote)
{
    for (qsizetype i = from; i < t.n && !isLineBreak(t.d[i]); ++i) {
        const char16_t c = t.d[i];
        if (quote == u'"' && c == u'\\') {
            if (i + 1 < t.n && !isLineBreak(t.d[i + 1]))
                ++i;
            continue;
        }
        if (c != quote)
            continue;
        if (quote == u'\'' && i + 1 < t.n && t.d[i + 1] == u'\'') {
            ++i;
            continue;
        }
        return i;
    }
    return -1;
}

// Just past the bracket that closes the flow collection opened at `open`, or
// -1 when the line ends first.
qsizetype flowCollectionEnd(Text t, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < t.n && !isLineBreak(t.d[i]); ++i) {
        const char16_t c = t.d[i];
        if ((c == u'"' || c == u'\'') && opensQuote(t, i, open)) {
            const qsizetype close = closingQuote(t, i + 1, c);
            if (close < 0)
                return -1;
            i = close;
        } else if (c == u'{' || c == u'[') {
            ++depth;
        } else if ((c == u'}' || c == u']') && --depth == 0) {
            return i + 1;
        }
    }
    return -1;
}

qsizetype lineEnd(Text t, qsizetype from)
{
    while (from < t.n && !isLineBreak(t.d[from]))
        ++from;
    return from;
}

qsizetype trimmedEnd(Text t, qsizetype start, qsizetype end)
{
    while (end > start && isBlank(t.d[end - 1]))
        --end;
    return end;
}

// What a line holds before a key: the flow collections and the quoted
// scalar left open. It only moves forward, so a long line of many keys is
// read once.
class LineState
{
public:
    void advanceTo(Text t, qsizetype to)
    {
        for (; m_pos < to; ++m_pos) {
            const char16_t c = t.d[m_pos];
            if (isLineBreak(c)) {
                m_lineStart = m_pos + 1;
                m_depth = 0;
                m_quote = 0;
            } else if (m_quote != 0) {
                if (m_quote == u'"' && c == u'\\' && m_pos + 1 < to && !isLineBreak(t.d[m_pos + 1]))
                    ++m_pos;
                else if (c == m_quote && m_quote == u'\'' && m_pos + 1 < to && t.d[m_pos + 1] == u'\'')
                    ++m_pos;
                else if (c == m_quote)
                    m_quote = 0;
            } else if ((c == u'"' || c == u'\'') && opensQuote(t, m_pos, m_lineStart)) {
                m_quote = c;
            } else if (c == u'{' || c == u'[') {
                ++m_depth;
            } else if ((c == u'}' || c == u']') && m_depth > 0) {
                --m_depth;
            }
        }
    }

    qsizetype lineStart() const { return m_lineStart; }
    bool inFlow() const { return m_depth > 0; }
    // 0 when none is open.
    char16_t openQuote() const { return m_quote; }

private:
    qsizetype m_pos = 0;
    qsizetype m_lineStart = 0;
    int m_depth = 0;
    char16_t m_quote = 0;
};

struct ValueExtent
{
    qsizetype end = 0;
    // Whether deeper-indented lines below belong to the value.
    bool continues = false;
};

// Only what a value spans is read: a long line of many keys stays linear.
ValueExtent valueExtent(Text t, qsizetype start, const LineState &line)
{
    const bool flow = line.inFlow();
    const auto restOfLine = [t, start] { return trimmedEnd(t, start, lineEnd(t, start)); };
    // A key inside a quoted text (a log line quoting a config line): its
    // value cannot reach past that text's closing quote.
    if (line.openQuote() != 0) {
        const qsizetype close = closingQuote(t, start, line.openQuote());
        return {close < 0 ? restOfLine() : trimmedEnd(t, start, close), false};
    }
    if (start == t.n || isLineBreak(t.d[start]))
        return {start, !flow};
    const char16_t c = t.d[start];
    qsizetype end = -1;
    if (c == u'"' || c == u'\'') {
        const qsizetype close = closingQuote(t, start + 1, c);
        end = close < 0 ? -1 : close + 1;
    } else if (c == u'{' || c == u'[') {
        end = flowCollectionEnd(t, start);
    } else if (flow) {
        end = start;
        while (end < t.n && !isLineBreak(t.d[end]) && t.d[end] != u',' && t.d[end] != u'}' && t.d[end] != u']')
            ++end;
        return {trimmedEnd(t, start, end), false};
    } else {
        return {restOfLine(), true};
    }
    // A quote or bracket the line leaves open: the rest of the line, and in
    // block style the lines below, as a multi-line scalar would take them.
    if (end < 0)
        return {restOfLine(), !flow};
    return {end, false};
}

// A value an earlier, more precise rule has masked keeps what that rule
// left readable ("Bearer <redacted>").
bool alreadyMasked(QStringView value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    if (value == kMask)
        return true;
    for (const QLatin1String scheme : {QLatin1String("Bearer"), QLatin1String("Basic")}) {
        if (value.size() > scheme.size() && value.startsWith(scheme, Qt::CaseInsensitive) &&
            isBlank(value.at(scheme.size()).unicode()) && value.mid(scheme.size()).trimmed() == kMask)
            return true;
    }
    return false;
}

// Masks the lines below a block value that belong to it; `out` holds the
// text up to `from`. Returns where the masked text ends.
qsizetype maskContinuation(const QString &source, Text t, qsizetype from, qsizetype keyColumn, bool emptyValue,
                           QString &out)
{
    qsizetype done = from;
    qsizetype i = lineEnd(t, from);
    while (i < t.n) {
        const qsizetype start = i + (t.d[i] == u'\r' && i + 1 < t.n && t.d[i + 1] == u'\n' ? 2 : 1);
        qsizetype text = start;
        while (text < t.n && isBlank(t.d[text]))
            ++text;
        const qsizetype eol = lineEnd(t, text);
        i = eol;
        // Blank lines inside a block scalar belong to it; nothing to mask.
        if (text == eol)
            continue;
        const qsizetype indent = text - start;
        // An empty value may be a sequence written at the key's own indentation.
        const bool item =
            emptyValue && indent == keyColumn && t.d[text] == u'-' && (text + 1 == eol || isBlank(t.d[text + 1]));
        if (indent <= keyColumn && !item)
            break;
        out += QStringView(source).mid(done, text - done);
        out += kMask;
        done = trimmedEnd(t, text, eol);
    }
    return done;
}

// Masks the value that starts after `afterColon` (blanks skipped) and, when it
// goes on below, its lines indented past `keyColumn`; copies what stands
// between `done` and it first. Returns where the masked value ends.
qsizetype maskValueAfter(const QString &source, const Text &t, LineState &line, qsizetype afterColon,
                         qsizetype keyColumn, qsizetype done, QString &out)
{
    qsizetype start = afterColon;
    while (start < t.n && isBlank(t.d[start]))
        ++start;
    const ValueExtent value = valueExtent(t, start, line);
    const QStringView shown = QStringView(source).mid(start, value.end - start);
    out += QStringView(source).mid(done, start - done);
    out += shown.isEmpty() || alreadyMasked(shown) ? shown : QStringView(kMask);
    if (!value.continues)
        return value.end;
    return maskContinuation(source, t, value.end, keyColumn, shown.isEmpty(), out);
}

// Walks `key`'s matches over `source` and, for each that names a secret and
// stands clear of a value just masked, lets `maskAt` mask its value: it
// returns where that value ends, or none to pass the match over. Keys inside
// a masked value are passed over. One walk over the text: a match call of its
// own per key would check the whole text's encoding again each time.
template <class MaskAt>
QString maskSecretKeys(const QString &source, const QRegularExpression &key, MaskAt maskAt)
{
    const Text t{QStringView(source).utf16(), source.size()};
    QString out;
    qsizetype done = 0;
    LineState line;
    for (auto it = key.globalMatch(source); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart(0) < done)
            continue;
        const int group = m.capturedStart(3) >= 0 ? 3 : m.capturedStart(2) >= 0 ? 2 : 1;
        if (!isSecretFieldName(m.capturedView(group)))
            continue;
        if (const std::optional<qsizetype> end = maskAt(m, t, line, done, out))
            done = *end;
    }
    if (done == 0)
        return source;
    out += QStringView(source).mid(done);
    return out;
}

// The explicit-key form: "? key" on a line of its own (in a list, "- ? key"),
// then ":" at the same column on the next line, and the value after it as a
// value after "key:" is delimited, the lines below included.
QString maskExplicitKeyValues(const QString &source)
{
    thread_local const QRegularExpression key(QStringLiteral(
        "\\?[ \\t]++(?:'((?:[^'\\r\\n]++|'')*+)'|\"((?:[^\"\\\\\\r\\n]++|\\\\.)*+)\"|([A-Za-z_][A-Za-z0-9_.\\-]*+))"
        "[ \\t]*+(?:#[^\\r\\n]*+)?(?:\\r\\n|\\n|\\r)([ \\t]*+):(?![^ \\t\\r\\n])"));
    const auto maskAt = [&source](const QRegularExpressionMatch &m, const Text &t, LineState &line,
                                  qsizetype done, QString &out) -> std::optional<qsizetype> {
        // Only blanks and list dashes stand before the "?" on its line.
        const qsizetype mark = m.capturedStart(0);
        qsizetype lineStart = mark;
        while (lineStart > 0 && !isLineBreak(t.d[lineStart - 1]))
            --lineStart;
        bool leadsLine = true;
        for (qsizetype i = lineStart; i < mark && leadsLine; ++i)
            leadsLine = isBlank(t.d[i]) || (t.d[i] == u'-' && isBlank(t.d[i + 1]));
        const qsizetype column = m.capturedLength(4);
        if (!leadsLine || column != mark - lineStart)
            return std::nullopt;
        const qsizetype colon = m.capturedEnd(0) - 1;
        line.advanceTo(t, colon);
        return maskValueAfter(source, t, line, colon + 1, column, done, out);
    };
    return maskSecretKeys(source, key, maskAt);
}

// The "key: value" form, keys plain or quoted.
QString maskKeyValues(const QString &source)
{
    // A key plain, single- or double-quoted, then ":" (not that of "://").
    // Possessive, so a long line of open quotes costs no backtracking.
    thread_local const QRegularExpression key(QStringLiteral(
        "(?:(?<![A-Za-z0-9_\\\\])(?:'((?:[^'\\r\\n]++|'')*+)'|\"((?:[^\"\\\\\\r\\n]++|\\\\.)*+)\")"
        "|(?<![A-Za-z0-9_.\\-\\\\])([A-Za-z_][A-Za-z0-9_.\\-]*+))[ \\t]*:(?!//)"));
    const auto maskAt = [&source](const QRegularExpressionMatch &m, const Text &t, LineState &line,
                                  qsizetype done, QString &out) -> std::optional<qsizetype> {
        const qsizetype keyStart = m.capturedStart(0);
        line.advanceTo(t, keyStart);
        return maskValueAfter(source, t, line, m.capturedEnd(0),
                              keyStart - line.lineStart(), done, out);
    };
    return maskSecretKeys(source, key, maskAt);
}

} // namespace

QString maskColonValues(const QString &text)
{
    return maskKeyValues(maskExplicitKeyValues(text));
}

} // namespace bw
