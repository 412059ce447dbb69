#include "rules/ip_address.h"

#include <arpa/inet.h>

namespace bw {

bool isIPv6Address(const QString &text)
{
    if (!text.contains(QLatin1Char(':')) || text.contains(QChar(u'\0')))
        return false;
    const QByteArray latin = text.toLatin1();
    // toLatin1 turns anything outside Latin-1 into "?", which never parses.
    in6_addr out{};
    return inet_pton(AF_INET6, latin.constData(), &out) == 1;
}

} // namespace bw
