#include "config/fetch_correlation.h"

#include "platform/crypto.h"

#include <cstring>

namespace bw {

QString fetchCorrelationId(quint32 value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}

QString newFetchCorrelationId()
{
    quint32 value = 0xFFFFFFFFu;
    // The one excluded value is redrawn rather than folded, so every id stays equally likely.
    while (value == 0xFFFFFFFFu) {
        const QByteArray bytes = crypto::randomBytes(sizeof value);
        if (bytes.size() != sizeof value)
            return fetchCorrelationId(0);
        std::memcpy(&value, bytes.constData(), sizeof value);
    }
    return fetchCorrelationId(value);
}

} // namespace bw
