#pragma once

// What the network diagnosis hands back: its checks, the report of one run,
// the JSON form that leaves the device and the short-lived cache of the last
// report. The finding itself is the shared record of
// models/records/account_records.h.

#include "models/records/account_records.h"
#include "platform/json.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace bw {

// One check of the network diagnosis. Each takes its readers and probes as
// callbacks when it is made, and turns every failure of them into a finding.
class DiagnosticCheck
{
public:
    virtual ~DiagnosticCheck() = default;
    virtual QString id() const = 0;
    // Lower runs first.
    virtual int order() const = 0;
    // False: the check is not run and leaves no item.
    virtual bool isApplicable() const { return true; }
    virtual QCoro::Task<DiagnosticFinding> run() = 0;
};

struct DiagnosticReport
{
    QList<DiagnosticFinding> items;
    // When the report was built, microseconds since the epoch.
    qint64 createdAtUs = 0;
    QString platform = QStringLiteral("macos");
    std::optional<QString> appVersion;
    std::optional<QString> osVersion;
    std::optional<QString> fingerprint;
    std::optional<QString> authRestoreSource;
    std::optional<QString> fingerprintSource;
    bool operator==(const DiagnosticReport &) const = default;
};

// No items and no optional header field, built now; a refused run gives it.
DiagnosticReport emptyDiagnosticReport();

// "id", "status", "title", "detail", then "suggestion" only when there is
// advice. The action and the reason code are never written.
// One finding of a check; advice is the suggestion shown under it.
DiagnosticFinding diagnosticFinding(const QString &id, DiagnosticStatus status, const QString &title,
                                    const QString &detail, std::optional<QString> advice = std::nullopt);
Json diagnosticFindingToJson(const DiagnosticFinding &finding);
// "created_at", "platform", the five optional header keys only when set, then
// "items".
Json diagnosticReportToJson(const DiagnosticReport &report);
// UTC, "yyyy-MM-ddTHH:mm:ss.zzz", three more digits for a non-zero
// microsecond part, then "Z".
QString isoUtcMicros(qint64 epochUs);

// The last report of a completed run, given back for 300 s (inclusive) on
// the clock; not persisted.
class DiagnosticReportCache
{
public:
    static constexpr qint64 kKeepUs = 300'000'000;
    void store(DiagnosticReport report);
    std::optional<DiagnosticReport> cached() const;

private:
    std::optional<DiagnosticReport> m_report;
    std::optional<qint64> m_storedAtUs;
};

// The process-wide cache the runner fills.
DiagnosticReportCache &diagnosticReportCache();
std::optional<DiagnosticReport> cachedDiagnosticReport();

} // namespace bw
