#include "rules/ip_address.h"

#include <QStringList>

#include <arpa/inet.h>

#include <array>
#include <optional>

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

namespace {

// Four decimal numbers 0..255 joined by dots, nothing else.
std::optional<std::array<int, 4>> dottedQuad(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    std::array<int, 4> out{};
    for (int i = 0; i < 4; ++i) {
        const QString &part = parts.at(i);
        if (part.isEmpty() || part.size() > 3)
            return std::nullopt;
        for (QChar c : part)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        out[i] = part.toInt();
        if (out[i] > 255)
            return std::nullopt;
    }
    return out;
}

} // namespace

bool isRemoteClientAddress(const QString &ip, const QSet<QString> &localAddresses)
{
    if (ip.isEmpty() || localAddresses.contains(ip) || ip == QLatin1String("::1"))
        return false;
    const auto quad = dottedQuad(ip);
    if (!quad)
        return !ip.toLower().startsWith(QLatin1String("fe80:"));
    const int a = (*quad)[0];
    const int b = (*quad)[1];
    if (a == 127 || (a == 169 && b == 254) || (a == 198 && (b == 18 || b == 19)))
        return false;
    return true;
}

} // namespace bw
