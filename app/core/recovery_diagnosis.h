#pragma once

// Explains a repeated recovery failure: two bounded checks (the system proxy
// and the mixed port), their primary cause, and one cached answer for the
// whole process until the recovery succeeds, is cancelled or silently reset.

#include "models/records/enums_core_process.h"
#include "models/records/enums_diagnostics.h"
#include "platform/one_shot.h"
#include "platform/replaceable.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

class CoreRecoveryManager;
class ProviderContainer;

// What one check found; no cause is the neutral answer.
struct DiagnosisProblem
{
    std::optional<DiagnosisCause> cause;
    QString detail;
};

struct DiagnosisResult
{
    std::optional<DiagnosisCause> primary;
    bool operator==(const DiagnosisResult &) const = default;
};

QString diagnosisCauseName(DiagnosisCause cause);

// systemProxyResidual before systemProxyCoexisting; an occupied port is
// never primary.
std::optional<DiagnosisCause> findSystemProxyResidual(const QList<DiagnosisCause> &causes);

using DiagnosisCheck = std::function<QCoro::Task<DiagnosisProblem>()>;

// One check bounded to 500 ms; a slow or failing check found nothing.
QCoro::Task<DiagnosisProblem> runWithHalfSecondTimeout(DiagnosisCheck check);

// A TCP connect to the port on the loopback address that succeeds means
// something else listens there.
QCoro::Task<DiagnosisProblem> diagnoseMixedPortOccupied(int port);

// The proxy-conflict scan lives above the core; its owner installs the probe
// here. Without one the check finds nothing.
struct RecoverySystemProxyProbeTag;
inline Replaceable<DiagnosisCheck> &installedRecoverySystemProxyProbe()
{
    return processWideSlot<DiagnosisCheck, RecoverySystemProxyProbeTag>();
}
QCoro::Task<DiagnosisProblem> diagnoseSystemProxyResidual();

// The configured mixed port when above 0, else 7890.
int controllerMixedPort(ProviderContainer &container);

// What the summary for support says; a value that could not be read is
// none and its line is left out (so is the failure reason when there is
// none).
struct ClientDiagnosticFacts
{
    // The version and the build, "1.4.0+512"; none before the package
    // information is loaded.
    std::optional<QString> version;
    std::optional<QString> coreStatus;
    std::optional<QString> recoveryState;
    std::optional<QString> failureReason;
    std::optional<qint64> manualFailureStreak;
    QString osVersion;
    QDateTime localTime;
};

// The summary's lines, each ended by a line feed.
QString formatClientDiagnosticText(const ClientDiagnosticFacts &facts);

// The summary of this process for support; never fails.
QString buildClientDiagnosticText(const CoreRecoveryManager &manager, ProviderContainer &container);

class RecoveryDiagnosis final : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kCheckLimitMs = 500;

    // Follows the manager's outcomes: a success, cancel or silent reset
    // invalidates the cached answer.
    RecoveryDiagnosis(CoreRecoveryManager &manager, ProviderContainer &container, QObject *parent = nullptr);

    void setSystemProxyCheck(DiagnosisCheck check) { m_systemProxyCheck = std::move(check); }
    void setPortCheck(DiagnosisCheck check) { m_portCheck = std::move(check); }

    const std::optional<DiagnosisResult> &cached() const { return m_cached; }
    void invalidateDiagnosis();
    // The cached answer, else the pass in flight, else a new pass.
    QCoro::Task<DiagnosisResult> runRecoveryDiagnosisOnce(StartupFailureReason reason);
    QCoro::Task<DiagnosisResult> runRecoveryDiagnosis(StartupFailureReason reason);

private:
    ProviderContainer &m_container;
    DiagnosisCheck m_systemProxyCheck;
    DiagnosisCheck m_portCheck;
    std::optional<DiagnosisResult> m_cached;
    std::optional<OneShot<DiagnosisResult>> m_inFlight;
    bool m_staleWhileRunning = false;
};

} // namespace bw
