#pragma once

// The network diagnosis in one pass: the fourteen checks in their order, one
// by one (a failed network check gets one more try after 3 s), then the
// environment blocker findings, a note when the process list could not be
// read, the last start-up failure and the configuration channel, with the
// version, OS and masked fingerprint in the report's header. One run at a
// time; the last report is kept for five minutes, which the upload takes
// instead of running again.

#include "diagnostics/diagnostic_report.h"
#include "diagnostics/env_blocker_scanner.h"
#include "diagnostics/local_checks.h"
#include "models/records/diagnostic_event.h"
#include "platform/json.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace bw {

inline constexpr qint64 kNetworkRetryDelayMs = 3000;
inline constexpr qint64 kUploadWaitMs = 5000;
inline constexpr qint64 kStartupFailureDirLimitMs = 750;
inline constexpr qint64 kStartupFailureMaxAgeMs = 1209600000;

using CheckList = std::vector<std::unique_ptr<DiagnosticCheck>>;

// The report's record of a failed start-up; none for anything but a map with
// "v" 1, a numeric "timestamp_ms" and text (or nothing) under the other keys.
std::optional<DiagnosticEvent> parseStartupFailureRecord(const QByteArray &text);
// The item, with its age against nowMs.
DiagnosticFinding startupFailureItem(const DiagnosticEvent &event, qint64 nowMs);
// First 4, "****", last 4; none below 8 characters.
std::optional<QString> maskFingerprint(const std::optional<QString> &fingerprint);

// The start-up failure report's directory (waited for 750 ms), then the
// temporary directory; a record older than 14 days counts as none.
QCoro::Task<std::optional<DiagnosticEvent>> readLastStartupFailure();

struct DiagnosticRunnerInputs
{
    // Fresh checks for one run, given the run's shared security detection.
    std::function<CheckList(DetectionReader detection)> buildChecks;
    std::function<QCoro::Task<ProcessListing>()> processes;
    std::function<QCoro::Task<QStringList>()> securityProducts;
    // The environment blocker checks over a context.
    std::function<QCoro::Task<QList<DiagnosticFinding>>(std::shared_ptr<EnvBlockerContext>)> envBlockers;
    std::function<std::optional<QString>()> appVersion;
    std::function<std::optional<QString>()> osVersion;
    std::function<QCoro::Task<std::optional<QString>>()> fingerprint;
    std::function<QCoro::Task<std::optional<DiagnosticEvent>>()> startupFailure;
    std::function<std::optional<QString>()> compatReason;
    std::function<std::optional<QString>()> authRestoreSource;
    std::function<std::optional<QString>()> fingerprintSource;
};
// The running app's: the fourteen checks over the root container and the
// installed core, the real process list, detector and records.
DiagnosticRunnerInputs defaultDiagnosticRunnerInputs();
CheckList buildDiagnosticChecks(DetectionReader detection);

class DiagnosticRunner
{
public:
    explicit DiagnosticRunner(DiagnosticRunnerInputs inputs, DiagnosticReportCache &cache = diagnosticReportCache())
        : m_in(std::move(inputs)), m_cache(cache)
    {
    }

    // The empty report at once while a run is under way.
    QCoro::Task<DiagnosticReport> runDiagnostics();
    // A recent report's JSON, else a run of at most 5 s; a pending record
    // when neither gives one. Never fails.
    QCoro::Task<Json> diagnosticReportForUpload();
    bool running() const { return m_running; }

private:
    QCoro::Task<DiagnosticReport> runChecked();

    DiagnosticRunnerInputs m_in;
    DiagnosticReportCache &m_cache;
    bool m_running = false;
};

DiagnosticRunner &diagnosticRunner();

} // namespace bw
