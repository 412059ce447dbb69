/*
 * Matches the scheme prefix with one pattern, compiled once and reused by later calls.
 */
#include "models/values/url_text.h"

#include <QRegularExpression>

namespace bw {

bool isUrl(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^(http|https|ftp)://"));
    return pattern.match(text).hasMatch();
}

} // namespace bw
