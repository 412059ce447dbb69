#pragma once

// The kinds of network connection present ("wifi", "ethernet", "mobile",
// "bluetooth", "vpn", "other" or "none") and their changes. Qt's network
// information knows no VPN medium, so "vpn" joins the list while a tun*,
// wg*, utun* or ppp* interface is up. Tests install a fake.

#include "platform/replaceable.h"

#include <QObject>
#include <QStringList>

namespace bw {

class ConnectivitySource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual QStringList kinds() const = 0;

signals:
    void kindsChanged(const QStringList &kinds);
};

// The installed source, else the system's, made on first use.
ConnectivitySource &connectivitySource();
inline Replaceable<ConnectivitySource *> &installedConnectivitySource()
{
    return processWideSlot<ConnectivitySource *>();
}

// The kinds for a transport medium name ("Ethernet", "WiFi", "Cellular",
// "Bluetooth", "Unknown"), whether the network is reachable at all, and the
// names of the interfaces that are up.
QStringList connectivityKinds(const QString &medium, bool reachable, const QStringList &upInterfaces);
// Whether an interface name is one a VPN brings up.
bool isVpnInterfaceName(const QString &name);

// QNetworkInformation plus the interface list.
class SystemConnectivitySource final : public ConnectivitySource
{
    Q_OBJECT

public:
    explicit SystemConnectivitySource(QObject *parent = nullptr);
    QStringList kinds() const override;

private:
    void refresh();
    QStringList m_last;
};

} // namespace bw
