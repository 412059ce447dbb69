/*
 * Works out which kinds of connection are present by joining two sources: Qt's network information
 * gives the medium and reachability, the interface list gives VPNs. Each call to kinds() reads
 * both afresh. The system source keeps the last list it saw, and when Qt signals a change it emits
 * kindsChanged only if the new list differs.
 */
#include "platform/network_connectivity.h"

#include <QNetworkInformation>
#include <QNetworkInterface>

namespace bw {

bool isVpnInterfaceName(const QString &name)
{
    // A case-sensitive match at the start of the name: "wg0" and "tun1" count, "eth0" does not.
    // "utun" needs its own entry because "utun3" does not start with "tun".
    for (const char *prefix : {"tun", "wg", "utun", "ppp"})
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

QStringList connectivityKinds(const QString &medium, bool reachable, const QStringList &upInterfaces)
{
    QStringList out;
    // The medium counts only while reachable, the VPN check runs regardless. WiFi with wg0 up
    // gives wifi, vpn; unreachable with tun0 up gives vpn alone.
    if (reachable) {
        if (medium == QLatin1String("Ethernet"))
            out << QStringLiteral("ethernet");
        else if (medium == QLatin1String("WiFi"))
            out << QStringLiteral("wifi");
        else if (medium == QLatin1String("Cellular"))
            out << QStringLiteral("mobile");
        else if (medium == QLatin1String("Bluetooth"))
            out << QStringLiteral("bluetooth");
        else
            out << QStringLiteral("other");
    }
    for (const QString &name : upInterfaces)
        if (isVpnInterfaceName(name)) {
            out << QStringLiteral("vpn");
            // One entry is enough, however many VPN interfaces are up.
            break;
        }
    // "none" therefore never stands beside another kind.
    if (out.isEmpty())
        out << QStringLiteral("none");
    return out;
}

namespace {

QString mediumName(QNetworkInformation::TransportMedium m)
{
    switch (m) {
    case QNetworkInformation::TransportMedium::Ethernet:
        return QStringLiteral("Ethernet");
    case QNetworkInformation::TransportMedium::WiFi:
        return QStringLiteral("WiFi");
    case QNetworkInformation::TransportMedium::Cellular:
        return QStringLiteral("Cellular");
    case QNetworkInformation::TransportMedium::Bluetooth:
        return QStringLiteral("Bluetooth");
    default:
        return QStringLiteral("Unknown");
    }
}

QStringList upInterfaceNames()
{
    QStringList names;
    // Loopback is left out because it is normally up even with no network, and would make the
    // fallback in kinds() report a reachable one.
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces())
        if (i.flags().testFlag(QNetworkInterface::IsUp) && !i.flags().testFlag(QNetworkInterface::IsLoopBack))
            names << i.name();
    return names;
}

} // namespace

SystemConnectivitySource::SystemConnectivitySource(QObject *parent) : ConnectivitySource(parent)
{
    if (QNetworkInformation::instance() == nullptr)
        QNetworkInformation::loadDefaultBackend();
    if (QNetworkInformation *info = QNetworkInformation::instance()) {
        connect(info, &QNetworkInformation::reachabilityChanged, this, &SystemConnectivitySource::refresh);
        connect(info, &QNetworkInformation::transportMediumChanged, this, &SystemConnectivitySource::refresh);
    }
    // The starting point for refresh(): without it, the first signal would announce an unchanged
    // list as a change.
    m_last = kinds();
}

QStringList SystemConnectivitySource::kinds() const
{
    const QNetworkInformation *info = QNetworkInformation::instance();
    // Without a backend the interfaces alone tell: any that is up counts as
    // reachable.
    const QStringList up = upInterfaceNames();
    // Only Disconnected counts as unreachable, so an unknown or merely local reachability still
    // reports the medium.
    const bool reachable = info != nullptr
                               ? info->reachability() != QNetworkInformation::Reachability::Disconnected
                               : !up.isEmpty();
    const QString medium = info != nullptr ? mediumName(info->transportMedium()) : QStringLiteral("Unknown");
    return connectivityKinds(medium, reachable, up);
}

void SystemConnectivitySource::refresh()
{
    const QStringList now = kinds();
    if (now == m_last)
        return;
    m_last = now;
    emit kindsChanged(now);
}

ConnectivitySource &connectivitySource()
{
    // Never deleted, so this QObject is not torn down among the statics at process exit.
    static SystemConnectivitySource *source = new SystemConnectivitySource();
    return installedConnectivitySource().currentOr(*source);
}

} // namespace bw
