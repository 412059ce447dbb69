/*
 * Builds identifiers from the clock and the secure random source; neither function keeps state
 * between calls.
 */
#include "platform/unique_id.h"

#include "platform/clock.h"
#include "platform/crypto.h"

namespace bw {

QString uniqueId()
{
    constexpr int kLetters = 8;
    // Bytes of 234 and above are redrawn: 234 = 9 * 26, so what is kept maps
    // uniformly onto the 26 letters.
    constexpr unsigned char kLimit = 234;
    QString id = QString::number(clock().nowUs());
    int taken = 0;
    while (taken < kLetters) {
        // Sixteen bytes for eight letters: about one in twelve is redrawn (22 of 256), so one draw
        // nearly always suffices.
        const QByteArray bytes = crypto::randomBytes(kLetters * 2);
        for (char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            if (b >= kLimit)
                continue;
            id += QLatin1Char(char('a' + b % 26));
            if (++taken == kLetters)
                break;
        }
    }
    return id;
}

QString uuidV4()
{
    QByteArray b = crypto::randomBytes(16);
    // Byte 6 gets version 4 in its high half, byte 8 the variant bits 10: 0xFF becomes 0x4F and
    // 0xBF.
    b[6] = char((b[6] & 0x0F) | 0x40);
    b[8] = char((b[8] & 0x3F) | 0x80);
    const QString hex = QString::fromLatin1(b.toHex());
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-') +
           hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

} // namespace bw
