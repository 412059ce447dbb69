#include "platform/js_literal.h"

namespace bw {

QString escapeJsSingleQuoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\'': out += QStringLiteral("\\'"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        // Dropped rather than escaped, so a line ended "\r\n" reads back
        // with the plain line feed the pages' own texts use.
        case '\r': break;
        case 0x2028: out += QStringLiteral("\\u2028"); break;
        case 0x2029: out += QStringLiteral("\\u2029"); break;
        default: out += c;
        }
    }
    // Last, so its backslash is not doubled: with no "<" left, no pair the
    // dropped carriage returns join ("<\r/", "<!\r--") opens a tag either.
    out.replace(QLatin1Char('<'), QStringLiteral("\\x3C"));
    return out;
}

} // namespace bw
