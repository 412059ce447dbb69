#pragma once

// Readers of what networksetup and scutil print, and the rules that judge a
// read-back against our port. Pure: garbage reads as unrecognised or none.

#include "models/records/enums_system_proxy.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace bw {

// One enabled proxy of one network service, as the system reports it.
struct ServiceProxySetting
{
    QString host;
    int port = 0;
    bool operator==(const ServiceProxySetting &) const = default;
};

QString formatServiceProxy(const ServiceProxySetting &setting);

struct NetworkServiceList
{
    NetworkServiceScanOutcome status = NetworkServiceScanOutcome::unrecognized;
    QStringList enabled;
    QStringList disabled;
};

// "-listallnetworkservices": the explanatory first line skipped, "*" lines
// disabled, the rest enabled.
NetworkServiceList parseNetworkServiceList(const QString &output);
QStringList enabledServiceNames(const QString &output);
// The simpler reader of the same output the write and the clear use.
QStringList parseEnabledServices(const QString &output);
// "-getwebproxy", "-getsecurewebproxy", "-getsocksfirewallproxy".
std::optional<ServiceProxySetting> parseGetProxyOutput(const QString &output);

// The same output read whole, switched off or not, so that a setting can be
// written back as it was: the server trimmed, the port 0 when it is not a
// number from 1 to 65535.
struct ProxySlot
{
    bool enabled = false;
    QString server;
    int port = 0;
    // A server and port that can be written back.
    bool hasServer() const { return !server.isEmpty() && port > 0; }
    bool operator==(const ProxySlot &) const = default;
};
ProxySlot parseProxySlotOutput(const QString &output);

// The three manual proxies of a service, in the order every list of them
// here keeps, with the networksetup commands that read, set and switch each.
enum class ProxyKind { web, secure, socks };
inline constexpr ProxyKind kProxyKinds[] = {ProxyKind::web, ProxyKind::secure, ProxyKind::socks};
QString getProxyFlag(ProxyKind kind);
QString setProxyFlag(ProxyKind kind);
QString proxyStateFlag(ProxyKind kind);
// "-getautoproxyurl".
std::optional<QString> parseAutoProxyUrlOutput(const QString &output);
bool anyExitCode14(const QList<int> &codes);

// The macOS proxy dictionary as "scutil --proxy" prints it.
struct ScutilProxyState
{
    bool httpEnabled = false;
    std::optional<QString> httpHost;
    std::optional<int> httpPort;
    bool httpsEnabled = false;
    std::optional<QString> httpsHost;
    std::optional<int> httpsPort;
    bool socksEnabled = false;
    std::optional<QString> socksHost;
    std::optional<int> socksPort;
    bool autoConfigEnabled = false;
    bool autoDiscoveryEnabled = false;
    std::optional<QString> autoConfigUrl;
    bool operator==(const ScutilProxyState &) const = default;
};

ScutilProxyState parseMacProxyReadback(const QString &output);

bool isLoopbackHost(const QString &host);
MacosApplyVerdict classifyScutilForPort(const ScutilProxyState &state, qint64 port);
// For logs.
QString describeProxyState(const ScutilProxyState &state);

} // namespace bw
