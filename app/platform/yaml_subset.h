#pragma once

// Most subscriptions are written in a small part of YAML: maps and lists in
// block style, one-line flow maps and lists inside them, plain and one-line
// quoted scalars, comments. libyaml spends most of a read of such a text
// making a token and an event, each a copy of its scalar, for every scalar.
// SubsetScanner reads that part of YAML in place and hands each scalar to its
// sink as a view of the text.
//
// It decides nothing libyaml might decide otherwise. Whatever lies outside
// the subset stops the scan (run() returns false), and the caller reads the
// whole text with libyaml, which gives its value or its error. Outside are:
// anchors, aliases, tags, directives, block scalars, scalars over more than
// one line, a flow collection over more than one line, escapes in a quoted
// scalar, explicit keys, tabs, carriage returns, the line breaks and the byte
// order mark YAML 1.1 reads inside a text, a document marker past a first
// "---" line, a key longer than libyaml's simple keys may be, a ':' inside a
// plain scalar in flow context, and any structure libyaml refuses. The caller
// checks that the text is well-formed UTF-8 of printable characters first.

#include <cstddef>
#include <cstring>
#include <string_view>

namespace bw::yaml {

enum class SubsetStyle { plain, singleQuoted, doubleQuoted };

// Sink: bool open(bool isMap), bool close(bool isMap),
// bool scalar(std::string_view, SubsetStyle), bool end(); each returns false
// to stop the scan.
template <class Sink>
class SubsetScanner
{
public:
    SubsetScanner(std::string_view text, Sink &sink) : m_s(text.data()), m_n(text.size()), m_sink(sink) {}

    bool run()
    {
        if (!plainBytes() || !nextLine() || m_indent != 0)
            return false;
        // One "---" line may open the document.
        if (startsMarker('-')) {
            if (!blank(at(m_pos + 3)))
                return false;
            m_pos += 3;
            if (!endLine() || !nextLine() || m_indent != 0)
                return false;
        }
        return blockNode(0) && m_indent == kEnd && m_sink.end();
    }

private:
    static constexpr std::size_t kEnd = std::size_t(-1);
    // Deeper than this is left to libyaml's read, where the tree builder
    // bounds the nesting and words a refusal; the scan's own recursion stays
    // shallow.
    static constexpr int kMaxNesting = 96;
    // libyaml forgets a simple key 1024 characters on; any key near that is
    // left to it.
    static constexpr std::size_t kMaxKey = 1000;

    enum class Stop { line, colon, comment };

    // The character at i, or '\0' past the end: the text holds no NUL.
    char at(std::size_t i) const { return i < m_n ? m_s[i] : '\0'; }
    // A space, a line break or the end.
    static bool blank(char c) { return c == ' ' || c == '\n' || c == '\0'; }

    bool plainBytes() const
    {
        if (std::memchr(m_s, '\t', m_n) || std::memchr(m_s, '\r', m_n))
            return false;
        // NEL, LS and PS break lines in YAML 1.1, and a byte order mark may
        // stand anywhere.
        for (const unsigned char lead : {0xC2, 0xE2, 0xEF}) {
            for (std::size_t i = 0; i < m_n; ++i) {
                const void *found = std::memchr(m_s + i, lead, m_n - i);
                if (!found)
                    break;
                i = std::size_t(static_cast<const char *>(found) - m_s);
                const auto b1 = static_cast<unsigned char>(at(i + 1));
                const auto b2 = static_cast<unsigned char>(at(i + 2));
                if ((lead == 0xC2 && b1 == 0x85) || (lead == 0xE2 && b1 == 0x80 && (b2 == 0xA8 || b2 == 0xA9))
                    || (lead == 0xEF && b1 == 0xBB && b2 == 0xBF))
                    return false;
            }
        }
        return true;
    }

    bool startsMarker(char c) const { return at(m_pos) == c && at(m_pos + 1) == c && at(m_pos + 2) == c; }

    // "---" and "..." at the start of a line are document markers, and text
    // that begins like them is left to libyaml.
    bool atMarker() const { return m_indent == 0 && (startsMarker('-') || startsMarker('.')); }

    // From the start of a line, to the first character of the next line that
    // holds anything but spaces and a comment; m_indent is its column, or
    // kEnd (and false) at the end of the text.
    bool nextLine()
    {
        for (;;) {
            std::size_t i = m_pos;
            while (i < m_n && m_s[i] == ' ')
                ++i;
            if (i >= m_n) {
                m_pos = m_n;
                m_indent = kEnd;
                return false;
            }
            if (m_s[i] == '#') {
                const void *br = std::memchr(m_s + i, '\n', m_n - i);
                i = br ? std::size_t(static_cast<const char *>(br) - m_s) : m_n;
            }
            if (i < m_n && m_s[i] == '\n') {
                m_pos = i + 1;
                continue;
            }
            if (i >= m_n) {
                m_pos = m_n;
                m_indent = kEnd;
                return false;
            }
            m_lineStart = m_pos;
            m_indent = i - m_pos;
            m_pos = i;
            return true;
        }
    }

    // After a value: spaces, a comment after at least one of them, and the
    // line's end.
    bool endLine()
    {
        std::size_t i = m_pos;
        while (at(i) == ' ')
            ++i;
        if (at(i) == '#') {
            if (i == m_pos)
                return false;
            const void *br = std::memchr(m_s + i, '\n', m_n - i);
            i = br ? std::size_t(static_cast<const char *>(br) - m_s) : m_n;
        }
        if (i < m_n && m_s[i] != '\n')
            return false;
        m_pos = i < m_n ? i + 1 : m_n;
        return true;
    }

    void skipSpaces()
    {
        while (at(m_pos) == ' ')
            ++m_pos;
    }

    bool entryAt() const { return at(m_pos) == '-' && blank(at(m_pos + 1)); }

    // Whether a plain scalar starts at m_pos. '?' and ':' may start one in
    // block context; the subset leaves them to libyaml everywhere.
    bool plainStart(bool flow) const
    {
        switch (at(m_pos)) {
        case '-': {
            const char next = at(m_pos + 1);
            return !blank(next)
                   && !(flow && (next == ',' || next == '[' || next == ']' || next == '{' || next == '}'));
        }
        case '?': case ':': case ',': case '[': case ']': case '{': case '}': case '#': case '&': case '*':
        case '!': case '|': case '>': case '\'': case '"': case '%': case '@': case '`': case ' ': case '\n':
        case '\0':
            return false;
        default:
            return true;
        }
    }

    // A plain scalar in block context, from m_pos to the line's end, a ':'
    // before a blank or a " #", without the spaces before that.
    Stop plainBlock(std::string_view &text)
    {
        const std::size_t start = m_pos;
        std::size_t i = m_pos;
        Stop stop = Stop::line;
        for (; i < m_n; ++i) {
            const char c = m_s[i];
            if (c == '\n')
                break;
            if (c == ':' && blank(at(i + 1))) {
                stop = Stop::colon;
                break;
            }
            if (c == ' ' && at(i + 1) == '#') {
                stop = Stop::comment;
                break;
            }
        }
        std::size_t end = i;
        while (end > start && m_s[end - 1] == ' ')
            --end;
        text = std::string_view(m_s + start, end - start);
        m_pos = i;
        return stop;
    }

    // A quoted scalar on one line, without escapes.
    bool quoted(std::string_view &text, SubsetStyle &style)
    {
        const char quote = at(m_pos);
        const std::size_t start = m_pos + 1;
        std::size_t i = start;
        for (;; ++i) {
            const char c = at(i);
            if (c == '\n' || c == '\0' || (quote == '"' && c == '\\'))
                return false;
            if (c == quote) {
                // '' stands for ' in a single-quoted scalar.
                if (quote == '\'' && at(i + 1) == '\'')
                    return false;
                break;
            }
        }
        text = std::string_view(m_s + start, i - start);
        style = quote == '"' ? SubsetStyle::doubleQuoted : SubsetStyle::singleQuoted;
        m_pos = i + 1;
        return true;
    }

    bool blockNode(std::size_t n) { return entryAt() ? blockList(n) : blockMap(n); }

    bool blockMap(std::size_t n)
    {
        if (++m_nesting > kMaxNesting || !m_sink.open(true))
            return false;
        do {
            if (!key() || !mapValue(n))
                return false;
            if (m_indent > n && m_indent != kEnd)
                return false;
        } while (m_indent == n);
        --m_nesting;
        return m_sink.close(true);
    }

    // The rest of a map whose first key was read on a list's line, at column n.
    bool compactMap(std::size_t n)
    {
        if (!mapValue(n))
            return false;
        while (m_indent == n) {
            if (!key() || !mapValue(n))
                return false;
        }
        if (m_indent > n && m_indent != kEnd)
            return false;
        --m_nesting;
        return m_sink.close(true);
    }

    // A key at m_pos and its ':'.
    bool key()
    {
        if (atMarker() || entryAt())
            return false;
        const std::size_t start = m_pos;
        std::string_view text;
        SubsetStyle style = SubsetStyle::plain;
        const char c = at(m_pos);
        if (c == '\'' || c == '"') {
            if (!quoted(text, style))
                return false;
            skipSpaces();
            if (at(m_pos) != ':' || !blank(at(m_pos + 1)))
                return false;
        } else if (!plainStart(false) || plainBlock(text) != Stop::colon) {
            return false;
        }
        if (m_pos - start > kMaxKey)
            return false;
        ++m_pos;
        return m_sink.scalar(text, style);
    }

    // Where the value after a ':' or a '-' starts on its line.
    std::size_t valueStart() const
    {
        std::size_t i = m_pos;
        while (at(i) == ' ')
            ++i;
        return i;
    }

    static bool endsLine(char c) { return c == '\n' || c == '\0' || c == '#'; }

    // A value that does not start on the line of its ':' or '-' is a node
    // indented past n on the lines after it, or, for a map's value, a list at
    // the map's own column n, or null.
    bool valueBelow(std::size_t n, bool listAtColumn)
    {
        if (!endLine())
            return false;
        nextLine();
        if (m_indent != kEnd && m_indent > n)
            return blockNode(m_indent);
        if (listAtColumn && m_indent == n && entryAt())
            return blockList(n);
        return m_sink.scalar(std::string_view(), SubsetStyle::plain);
    }

    // A map's value, from just after its ':'.
    bool mapValue(std::size_t n)
    {
        const std::size_t i = valueStart();
        if (endsLine(at(i)))
            return valueBelow(n, true);
        m_pos = i;
        return inlineValue();
    }

    // A value that starts on the line of its key or its '-', and ends it.
    bool inlineValue()
    {
        const char c = at(m_pos);
        if (c == '{' || c == '[') {
            if (!flow())
                return false;
        } else if (c == '\'' || c == '"') {
            std::string_view text;
            SubsetStyle style;
            if (!quoted(text, style) || !m_sink.scalar(text, style))
                return false;
        } else {
            std::string_view text;
            if (!plainStart(false) || plainBlock(text) == Stop::colon || !m_sink.scalar(text, SubsetStyle::plain))
                return false;
        }
        if (!endLine())
            return false;
        nextLine();
        return true;
    }

    bool blockList(std::size_t n)
    {
        if (++m_nesting > kMaxNesting || !m_sink.open(false))
            return false;
        do {
            if (atMarker() || !entryAt())
                break;
            ++m_pos;
            if (!listItem(n))
                return false;
            if (m_indent > n && m_indent != kEnd)
                return false;
        } while (m_indent == n);
        --m_nesting;
        return m_sink.close(false);
    }

    // A list's item, from just after its '-'.
    bool listItem(std::size_t n)
    {
        const std::size_t i = valueStart();
        const char c = at(i);
        if (endsLine(c))
            return valueBelow(n, false);
        m_pos = i;
        const std::size_t column = i - m_lineStart;
        if (entryAt())
            return false;
        std::string_view text;
        SubsetStyle style = SubsetStyle::plain;
        if (c == '\'' || c == '"') {
            // A quoted key of a map that starts on this line, or the item.
            const std::size_t start = m_pos;
            if (!quoted(text, style))
                return false;
            std::size_t j = m_pos;
            while (at(j) == ' ')
                ++j;
            if (at(j) == ':' && blank(at(j + 1))) {
                m_pos = j;
                return keyOfCompactMap(start, text, style, column);
            }
            return m_sink.scalar(text, style) && endLine() && (nextLine(), true);
        }
        if (c == '{' || c == '[')
            return inlineValue();
        const std::size_t start = m_pos;
        if (!plainStart(false))
            return false;
        if (plainBlock(text) == Stop::colon)
            return keyOfCompactMap(start, text, style, column);
        return m_sink.scalar(text, style) && endLine() && (nextLine(), true);
    }

    bool keyOfCompactMap(std::size_t start, std::string_view key, SubsetStyle style, std::size_t column)
    {
        if (m_pos - start > kMaxKey || ++m_nesting > kMaxNesting)
            return false;
        if (!m_sink.open(true) || !m_sink.scalar(key, style))
            return false;
        ++m_pos;
        return compactMap(column);
    }

    // A flow map or list at m_pos, closed on the same line.
    bool flow()
    {
        if (++m_nesting > kMaxNesting)
            return false;
        const bool isMap = at(m_pos) == '{';
        const char close = isMap ? '}' : ']';
        if (!m_sink.open(isMap))
            return false;
        ++m_pos;
        skipSpaces();
        if (at(m_pos) == close) {
            ++m_pos;
        } else {
            for (;;) {
                if (isMap) {
                    const std::size_t start = m_pos;
                    std::string_view text;
                    SubsetStyle style;
                    if (!flowScalar(text, style, true))
                        return false;
                    skipSpaces();
                    if (at(m_pos) != ':' || at(m_pos + 1) != ' ' || m_pos - start > kMaxKey)
                        return false;
                    m_pos += 2;
                    skipSpaces();
                    if (!m_sink.scalar(text, style))
                        return false;
                }
                const char c = at(m_pos);
                if (c == '{' || c == '[') {
                    if (!flow())
                        return false;
                } else {
                    std::string_view text;
                    SubsetStyle style;
                    if (!flowScalar(text, style, false) || !m_sink.scalar(text, style))
                        return false;
                }
                skipSpaces();
                const char next = at(m_pos);
                if (next == close) {
                    ++m_pos;
                    break;
                }
                if (next != ',')
                    return false;
                ++m_pos;
                skipSpaces();
                // A comma before the close is left to libyaml.
                if (at(m_pos) == close)
                    return false;
            }
        }
        --m_nesting;
        return m_sink.close(isMap);
    }

    // A scalar inside a flow collection. A plain one ends before a ',', ']'
    // or '}', or, for a key, before ": ".
    bool flowScalar(std::string_view &text, SubsetStyle &style, bool isKey)
    {
        const char c = at(m_pos);
        if (c == '\'' || c == '"')
            return quoted(text, style);
        if (!plainStart(true))
            return false;
        const std::size_t start = m_pos;
        std::size_t i = m_pos;
        for (;; ++i) {
            const char d = at(i);
            if (d == ',' || d == ']' || d == '}')
                break;
            if (d == ':') {
                if (isKey && at(i + 1) == ' ')
                    break;
                return false;
            }
            if (d == '[' || d == '{' || d == '\n' || d == '\0' || (d == ' ' && at(i + 1) == '#'))
                return false;
        }
        std::size_t end = i;
        while (end > start && m_s[end - 1] == ' ')
            --end;
        text = std::string_view(m_s + start, end - start);
        style = SubsetStyle::plain;
        m_pos = i;
        return true;
    }

    const char *m_s;
    std::size_t m_n;
    Sink &m_sink;
    std::size_t m_pos = 0;
    std::size_t m_lineStart = 0;
    std::size_t m_indent = kEnd;
    int m_nesting = 0;
};

} // namespace bw::yaml
