#pragma once

// The DNS servers of the primary network service: read and remembered before
// the app adds its own resolver, and written back when it takes it away or
// the app exits. Everything runs networksetup and route through the process
// runner, each call bounded.

#include "platform/replaceable.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

// The public resolver the DNS rescue appends: the environment variable, else
// the preference, else the default. An IPv4 literal.
inline constexpr const char *kDnsRescueServerEnvironmentVariable = "BRINDLEWAVE_DNS_RESCUE_SERVER";
inline constexpr const char *kDnsRescueServerPreferenceKey = "client_dns_rescue_server_v1";
inline constexpr const char *kDnsRescueServerDefault = "223.5.5.5";
QString dnsRescueServer();

// The interface of the default route from `route -n get default`: the line
// "interface: <name>", or none.
std::optional<QString> defaultRouteInterface(const QString &routeOutput);
// The enabled service whose block in `networksetup -listnetworkserviceorder`
// names exactly that device. The name is all of the "(n) " line after the
// number, so a name with blanks stays whole; "(*)" (disabled) never matches.
std::optional<QString> serviceForDevice(const QString &serviceOrder, const QString &device);
// `networksetup -getdnsservers` output as a list: empty for "There aren't any
// DNS Servers set on …", else one address a line.
QStringList parseDnsServers(const QString &output);

class SystemDnsController
{
public:
    static constexpr qint64 kToolLimitMs = 5000;

    virtual ~SystemDnsController() = default;

    // restoreSaved: write the saved list back (nothing when none was ever
    // read). Otherwise read the current list, remember it, and append the
    // rescue resolver unless it is already there. Never throws.
    virtual QCoro::Task<void> restoreSystemDns(bool restoreSaved);
    // The primary service's servers, also remembered as the saved list; none
    // when the service or its servers cannot be read.
    QCoro::Task<std::optional<QStringList>> readSystemDnsServers();
    QCoro::Task<std::optional<QString>> primaryNetworkService();

    const std::optional<QStringList> &savedServers() const { return m_saved; }

private:
    QCoro::Task<std::optional<QStringList>> readServersOf(QString service);

    std::optional<QStringList> m_saved;
};

SystemDnsController &systemDnsController();
inline Replaceable<SystemDnsController *> &installedSystemDnsController()
{
    return processWideSlot<SystemDnsController *>();
}

} // namespace bw
