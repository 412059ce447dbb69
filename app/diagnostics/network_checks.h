#pragma once

// The checks of the network diagnosis that look at the way out: whether
// there is a network (network_type), whether the clock agrees with the
// service (time_drift), whether the service's name resolves
// (dns_resolution), whether its client API answers directly and through the
// app's own proxy (api_connectivity), and whether the selected proxy answers
// a delay test (node_connectivity). Every failure of what they read ends in
// one of their findings.

#include "api/api_errors.h"
#include "diagnostics/diagnostic_report.h"
#include "models/records/core_proxies.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

inline constexpr qint64 kDnsLimitMs = 5000;
inline constexpr qint64 kApiProbeLimitMs = 6000;
inline constexpr qint64 kNodeTestLimitMs = 10000;
// The DNS rescue's default resolver.
inline const QString kPublicDnsAddress = QStringLiteral("223.5.5.5");
inline const QString kAppConfigProbePath = QStringLiteral("/client-api/v1/system/app-config");

class NetworkTypeCheck final : public DiagnosticCheck
{
public:
    explicit NetworkTypeCheck(std::function<QStringList()> kinds) : m_kinds(std::move(kinds)) {}
    QString id() const override { return QStringLiteral("network_type"); }
    int order() const override { return 20; }
    QCoro::Task<DiagnosticFinding> run() override;

private:
    std::function<QStringList()> m_kinds;
};

// From the server-time offset the API client records.
class TimeDriftCheck final : public DiagnosticCheck
{
public:
    QString id() const override { return QStringLiteral("time_drift"); }
    int order() const override { return 30; }
    QCoro::Task<DiagnosticFinding> run() override;
};

struct DnsAnswer
{
    QStringList addresses;
    // The lookup itself failed (no such name, no resolver).
    bool lookupFailed = false;
};
using DnsResolver = std::function<QCoro::Task<DnsAnswer>(QString host)>;
// A host-mapped name resolves to its mapped address, as curl's --resolve
// does; other names go to the platform resolver.
DnsResolver platformDnsResolver();

// The working domain unless it is a placeholder, else the first candidate.
std::optional<QString> diagnosticDnsHost();
// The working domain unless it is a placeholder, then the candidates; at
// most three.
QStringList diagnosticApiHosts();

class DnsResolutionCheck final : public DiagnosticCheck
{
public:
    DnsResolutionCheck(std::function<std::optional<QString>()> host, DnsResolver resolver)
        : m_host(std::move(host)), m_resolve(std::move(resolver))
    {
    }
    QString id() const override { return QStringLiteral("dns_resolution"); }
    int order() const override { return 40; }
    QCoro::Task<DiagnosticFinding> run() override;

private:
    std::function<std::optional<QString>()> m_host;
    DnsResolver m_resolve;
};

struct ApiProbeOutcome
{
    bool ok = false;
    std::optional<DiagnosticFinding> portalFinding;
    std::optional<DiagnosticFinding> certificateFinding;
};

// What a reply of any shape says: ok for a 200 whose body is a JSON object
// with "code" and "message"; a portal for any other 200 or a redirect away
// from the host; a plain failure otherwise.
ApiProbeOutcome classifyApiProbeReply(int status, const QList<std::pair<QByteArray, QByteArray>> &headers,
                                      const QByteArray &body, const QString &host);
ApiProbeOutcome classifyApiProbeFailure(const ApiTransportError &error);

using ApiProbe = std::function<QCoro::Task<ApiProbeOutcome>(QString host, bool viaAppProxy)>;
// Its own TLS client per probe, 6 s limits, the signed GET of the app
// config; via the app's proxy a name the host map does not send to this
// machine tunnels through the mixed port while the proxy runs.
ApiProbe platformApiProbe(std::function<std::optional<quint16>()> tunnelPort);

class ApiConnectivityCheck final : public DiagnosticCheck
{
public:
    ApiConnectivityCheck(std::function<QStringList()> hosts, ApiProbe probe,
                         std::function<QCoro::Task<QStringList>()> rivalApps, std::function<void()> openGuide)
        : m_hosts(std::move(hosts)), m_probe(std::move(probe)), m_rivals(std::move(rivalApps)),
          m_openGuide(std::move(openGuide))
    {
    }
    QString id() const override { return QStringLiteral("api_connectivity"); }
    int order() const override { return 50; }
    QCoro::Task<DiagnosticFinding> run() override;

private:
    std::function<QStringList()> m_hosts;
    ApiProbe m_probe;
    std::function<QCoro::Task<QStringList>()> m_rivals;
    std::function<void()> m_openGuide;
};

class NodeConnectivityCheck final : public DiagnosticCheck
{
public:
    struct Inputs
    {
        std::function<bool()> proxyRunning;
        std::function<QList<Group>()> groups;
        std::function<std::optional<QString>()> currentGroupName;
        std::function<std::optional<QString>(const QString &group)> selectedProxy;
        std::function<QString()> testUrl;
        std::function<QCoro::Task<std::optional<qint64>>(QString url, QString proxy)> delayTest;
    };
    explicit NodeConnectivityCheck(Inputs inputs) : m_in(std::move(inputs)) {}
    QString id() const override { return QStringLiteral("node_connectivity"); }
    int order() const override { return 60; }
    bool isApplicable() const override { return m_in.proxyRunning(); }
    QCoro::Task<DiagnosticFinding> run() override;

private:
    Inputs m_in;
};

} // namespace bw
