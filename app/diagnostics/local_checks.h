#pragma once

// The checks of the network diagnosis that look at this machine: the core's
// authorisation for TUN, the privileged helper's port, the mixed port before
// a start, the virtual interface and another VPN. Each takes what it reads as
// callbacks, so a test feeds it a table of cases; the defaults read the real
// machine through the platform's seams.

#include "diagnostics/diagnostic_report.h"
#include "diagnostics/security_software.h"
#include "models/records/enums_system_proxy.h"
#include "platform/listening_port_probe.h"
#include "platform/process_runner.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

inline const QString kDiagnosticProductName = QStringLiteral("Brindlewave");
// stat and ifconfig each get this long.
inline constexpr qint64 kLocalToolLimitMs = 2000;

// Runs a tool (named as macOS names it) with a limit, through the process
// runner and so the tool locator.
using ToolRun = std::function<QCoro::Task<ProcessResult>(QString program, QStringList arguments, qint64 limitMs)>;
ToolRun processRunnerToolRun();

using BoolReader = std::function<bool()>;
using IntReader = std::function<int()>;
using DetectionReader = std::function<QCoro::Task<SecuritySoftwareDetection>()>;

// The failed finding for a helper that does not answer as it should.
DiagnosticFinding helperPortFinding(int port, std::optional<qint64> pid, const QString &verdict);

class HelperPortOccupancyCheck final : public DiagnosticCheck
{
public:
    struct Probes
    {
        std::function<QCoro::Task<ListeningPortAnswer>(int port)> listening;
        std::function<QCoro::Task<HelperPingVerdict>(int port)> ping;
        DetectionReader detection;
    };
    // The helper client's port, the /proc probe, the loopback ping and the
    // security detector.
    static Probes defaultProbes();

    HelperPortOccupancyCheck(int port, Probes probes) : m_port(port), m_probes(std::move(probes)) {}
    // On the helper client's port (47992 unless set) with the default probes.
    static std::unique_ptr<HelperPortOccupancyCheck> onHelperClientPort();
    QString id() const override { return QStringLiteral("helper_port_occupancy"); }
    int order() const override { return 75; }
    QCoro::Task<DiagnosticFinding> run() override;

private:
    QCoro::Task<DiagnosticFinding> runChecked();
    int m_port;
    Probes m_probes;
};

// Whether the mixed port can be bound on 127.0.0.1 (not shared); only while
// the proxy is stopped.
class PortConflictCheck final : public DiagnosticCheck
{
public:
    PortConflictCheck(BoolReader proxyRunning, IntReader mixedPort)
        : m_running(std::move(proxyRunning)), m_port(std::move(mixedPort))
    {
    }
    QString id() const override { return QStringLiteral("port_conflict"); }
    int order() const override { return 80; }
    bool isApplicable() const override { return !m_running(); }
    QCoro::Task<DiagnosticFinding> run() override;

private:
    BoolReader m_running;
    IntReader m_port;
};

// The virtual interface, while the TUN setting is on: the core's own answer
// while the proxy runs, else whether ifconfig lists a utun<N>.
class TunModeCheck final : public DiagnosticCheck
{
public:
    TunModeCheck(BoolReader tunSetting, BoolReader proxyRunning, BoolReader tunEffective, ToolRun run)
        : m_setting(std::move(tunSetting)), m_running(std::move(proxyRunning)), m_effective(std::move(tunEffective)),
          m_run(std::move(run))
    {
    }
    QString id() const override { return QStringLiteral("tun_mode"); }
    int order() const override { return 90; }
    bool isApplicable() const override { return m_setting(); }
    QCoro::Task<DiagnosticFinding> run() override;

private:
    QCoro::Task<DiagnosticFinding> runChecked();
    BoolReader m_setting;
    BoolReader m_running;
    BoolReader m_effective;
    ToolRun m_run;
};

// Another VPN, from the connectivity source's kinds; not asked while our
// proxy runs.
class VpnConflictCheck final : public DiagnosticCheck
{
public:
    using KindsReader = std::function<QStringList()>;
    VpnConflictCheck(BoolReader proxyRunning, KindsReader kinds)
        : m_running(std::move(proxyRunning)), m_kinds(std::move(kinds))
    {
    }
    QString id() const override { return QStringLiteral("vpn_conflict"); }
    int order() const override { return 30; }
    QCoro::Task<DiagnosticFinding> run() override;

private:
    BoolReader m_running;
    KindsReader m_kinds;
};

// Owner and set-uid mode of the core executable; informs only.
class MacosCoreAuthorizationCheck final : public DiagnosticCheck
{
public:
    MacosCoreAuthorizationCheck(std::function<QCoro::Task<bool>()> isAuthorized, std::function<QString()> corePath,
                                ToolRun run)
        : m_authorized(std::move(isAuthorized)), m_path(std::move(corePath)), m_run(std::move(run))
    {
    }
    QString id() const override { return QStringLiteral("macos_core_authorization"); }
    int order() const override { return 325; }
    QCoro::Task<DiagnosticFinding> run() override;

private:
    QCoro::Task<QString> statText(QString path);
    std::function<QCoro::Task<bool>()> m_authorized;
    std::function<QString()> m_path;
    ToolRun m_run;
};

// The demangled type of what was thrown, for "排查信息" lines.
QString errorTypeName(const std::exception_ptr &error);

} // namespace bw
