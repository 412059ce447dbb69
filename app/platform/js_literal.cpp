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
    // Last, on what the steps above made: a carriage return they dropped can
    // join a "<" and a "/" that stood apart in the text.
    out.replace(QStringLiteral("</"), QStringLiteral("<\\/"));
    return out;
}

} // namespace bw
