#include "platform/js_literal.h"

namespace bw {

QString escapeJsSingleQuoted(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\'': out += QStringLiteral("\\'"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        // Dropped rather than escaped, so a line ended "\r\n" reads back
        // with the plain line feed the pages' own texts use.
        case '\r': break;
        case 0x2028: out += QStringLiteral("\\u2028"); break;
        case 0x2029: out += QStringLiteral("\\u2029"); break;
        case '<':
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('/')) {
                out += QStringLiteral("<\\/");
                ++i;
            } else {
                out += c;
            }
            break;
        default: out += c;
        }
    }
    return out;
}

} // namespace bw
