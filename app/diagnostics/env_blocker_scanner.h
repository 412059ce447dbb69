#pragma once

// The background look for what breaks the proxy on this machine: a missing
// or changed core, other proxy programs, bank plug-ins, enterprise VPNs, a
// network that defeats every line switch and security software. Each is one
// check; every check is fail-open, so a broken check hides its finding and
// never the others. The scanner runs them at start, every minute, on each
// core status change, on the return to the foreground and on request, and
// publishes what deserves a banner to the dashboard.

#include "models/records/account_records.h"
#include "models/records/enums_core_link.h"
#include "models/state/env_blockers.h"
#include "platform/clock.h"
#include "platform/one_shot.h"
#include "platform/state/provider_container.h"
#include "system_proxy/proxy_conflict_detector.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

inline constexpr qint64 kEnvScanIntervalMs = 60000;
inline constexpr qint64 kEnvCheckErrorQuietMs = 1800000;

struct ProcessListing
{
    // Lower-case executable base names.
    QStringList names;
    bool ok = false;
};

// What the checks read of the machine; each may be empty, which reads as
// "nothing there". The defaults are the real machine's.
struct EnvBlockerProbes
{
    std::function<QCoro::Task<ProcessListing>()> processes;
    std::function<QCoro::Task<QStringList>()> securityProducts;
    std::function<CorePresence()> corePresence;
    std::function<bool()> networkRestricted;
    std::function<QCoro::Task<CoreFingerprintVerdict>()> coreFingerprint;
};
EnvBlockerProbes defaultEnvBlockerProbes();

// One run's shared inputs: the readers (absent ones answer null), and the
// process names, rival apps and security products, each found at most once
// however many checks ask at the same time.
class EnvBlockerContext
{
public:
    std::function<std::optional<ProxyConflictVerdict>()> readProxyConflictVerdict;
    std::function<std::optional<CoreStatus>()> readCoreStatus;
    std::function<std::optional<bool>()> readIsStarted;
    // The diagnosis hands in its own listing and products.
    std::optional<ProcessListing> injectedProcesses;
    std::optional<QStringList> injectedSecurityProducts;
    EnvBlockerProbes probes;

    QCoro::Task<QStringList> processNames();
    QCoro::Task<QStringList> rivalApps();
    QCoro::Task<QStringList> securityProducts();

private:
    std::optional<OneShot<QStringList>> m_names;
    std::optional<OneShot<QStringList>> m_rivals;
    std::optional<OneShot<QStringList>> m_security;
};

struct EnvBlockerCheck
{
    QString id;
    int order = 999;
    std::function<bool()> isApplicable;
    std::function<QCoro::Task<std::optional<DiagnosticFinding>>(std::shared_ptr<EnvBlockerContext>)> run;
};

// The seven checks in the order they are started.
QList<EnvBlockerCheck> envBlockerChecks();
// The labels whose table entry names one of the processes, distinct, sorted.
QStringList matchBankPlugins(const QStringList &processNames);
QStringList matchEnterpriseVpns(const QStringList &processNames);
// Lower-case executable base name of a ps line ("/Applications/X.app/.../FortiClient" → "forticlient").
QString processBaseName(const QString &command);

// Critical, then warning, then info; then the check's order; then the id.
void sortBlockerFindings(QList<DiagnosticFinding> &findings, const QList<EnvBlockerCheck> &checks);

// Runs every applicable check at once and gives the sorted findings. A check
// that throws gives nothing, and its error is logged at most once in 30 min.
QCoro::Task<QList<DiagnosticFinding>> runEnvBlockerChecks(std::shared_ptr<EnvBlockerContext> context,
                                                          QList<EnvBlockerCheck> checks);
QCoro::Task<QList<DiagnosticFinding>> runEnvBlockerChecks(std::shared_ptr<EnvBlockerContext> context);

// "[env-blocker] scan (<reason>) → <n> finding(s)[ | id:severity/status(detail); …]".
QString envScanLine(const QString &reason, const QList<DiagnosticFinding> &findings);
QString envScanSignature(const QList<DiagnosticFinding> &findings);

class EnvBlockerScanner final : public EnvBlockers
{
    Q_OBJECT

public:
    explicit EnvBlockerScanner(EnvBlockerProbes probes = defaultEnvBlockerProbes(),
                               QList<EnvBlockerCheck> checks = envBlockerChecks(), QObject *parent = nullptr);
    ~EnvBlockerScanner() override;

    // Follows the core status (its first call scans with "coreStatusChange")
    // and scans every minute; the dismissals of an earlier start are cleared.
    void start(ProviderContainer &container);
    // The last result and the dismissals stay; a scan in flight finishes
    // without publishing.
    void stop();
    bool started() const { return m_container != nullptr; }

    // One scan at a time: a caller during one shares it.
    QCoro::Task<QList<DiagnosticFinding>> scan(QString reason);
    // Nothing when a scan ended less than a minute ago.
    void scanOnResume();

    // Every finding of the last scan, info and dismissed ones included.
    QList<DiagnosticFinding> lastResults() const { return m_last; }
    bool hasCriticalFinding() const;

    // EnvBlockers: the warning and critical findings not dismissed.
    QList<DiagnosticFinding> blockers() const override { return m_published; }
    void dismiss(const QString &id) override;
    void runAction(const QString &id) override;

    // Readers for the checks; null while stopped.
    std::optional<ProxyConflictVerdict> readProxyConflictVerdict() const;
    std::optional<CoreStatus> readCoreStatus() const;
    std::optional<bool> readIsStarted() const;

private:
    void publish();
    void logScan(const QString &reason, const QList<DiagnosticFinding> &findings);

    EnvBlockerProbes m_probes;
    QList<EnvBlockerCheck> m_checks;
    ProviderContainer *m_container = nullptr;
    Subscription m_status;
    bool m_subscribed = false;
    bool m_sawStatus = false;
    std::unique_ptr<Timer> m_periodic;
    std::optional<OneShot<QList<DiagnosticFinding>>> m_inFlight;
    std::optional<qint64> m_lastEndedMs;
    QSet<QString> m_dismissed;
    QList<DiagnosticFinding> m_last;
    QList<DiagnosticFinding> m_published;
    LogRepeatGate m_gate;
    bool m_gateFailureLogged = false;
    int m_scansStarted = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The scanner of the running app, made on first use.
EnvBlockerScanner &envBlockerScanner();

} // namespace bw
