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

} // namespace bw
