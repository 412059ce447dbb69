/*
 * Replaces control characters, then trims text to a byte budget without splitting a character.
 */
#include "stats/clamp_utf8.h"

#include <QByteArray>

namespace bw {

QString clampUtf8(const QString &text, qsizetype maxBytes)
{
    QString cleaned = text;
    for (QChar &c : cleaned)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'?';
    const QByteArray bytes = cleaned.toUtf8();
    if (bytes.size() <= maxBytes)
        return cleaned;
    if (maxBytes <= 0)
        return {};
    qsizetype cut = maxBytes;
    // Steps back over continuation bytes: "aé" is 61 C3 A9, so a limit of 2 lands on A9 and moves
    // to 1, leaving "a".
    while (cut > 0 && (static_cast<unsigned char>(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    return QString::fromUtf8(bytes.first(cut));
}

} // namespace bw
