/*
 * Builds findings and reports, turns them into JSON and keeps the last report for a short while. A
 * finding is serialized by itself and then nested under the report's items, while the report's
 * time goes through the UTC formatter. The cache and the empty report both take their time from
 * the replaceable clock, so expiry follows that clock.
 */
#include "diagnostics/diagnostic_report.h"

#include "models/values/enum_support.h"
#include "platform/clock.h"

#include <QDateTime>

namespace bw {

DiagnosticReport emptyDiagnosticReport()
{
    DiagnosticReport report;
    report.createdAtUs = clock().nowUs();
    return report;
}

DiagnosticFinding diagnosticFinding(const QString &id, DiagnosticStatus status, const QString &title,
                                    const QString &detail, std::optional<QString> advice)
{
    DiagnosticFinding f;
    f.id = id;
    f.status = status;
    f.title = title;
    f.detail = detail;
    f.suggestion = std::move(advice);
    return f;
}

Json diagnosticFindingToJson(const DiagnosticFinding &finding)
{
    Json out = Json::object();
    out["id"] = toStd(finding.id);
    out["status"] = std::string(memberName(finding.status));
    out["title"] = toStd(finding.title);
    out["detail"] = toStd(finding.detail);
    if (finding.suggestion)
        out["suggestion"] = toStd(*finding.suggestion);
    return out;
}

QString isoUtcMicros(qint64 epochUs)
{
    // Rounds down for times before 1970 as well, which keeps the microsecond rest within 0 to 999.
    // For -1 this gives ms = -((1 + 999) / 1000) = -1 and micros = -1 + 1000 = 999, so the text
    // ends in 23:59:59.999999Z.
    const qint64 ms = epochUs >= 0 ? epochUs / 1000 : -((-epochUs + 999) / 1000);
    const int micros = int(epochUs - ms * 1000);
    QString text = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padded to three digits because they extend the milliseconds: 5 ms and 7 us must read
    // .005007, not .0057.
    if (micros != 0)
        text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text + QLatin1Char('Z');
}

Json diagnosticReportToJson(const DiagnosticReport &report)
{
    Json out = Json::object();
    out["created_at"] = toStd(isoUtcMicros(report.createdAtUs));
    out["platform"] = toStd(report.platform);
    // Pointers to the fields, so the table copies no strings; it must not outlive the report.
    const std::pair<const char *, const std::optional<QString> *> optional[] = {
        {"app_version", &report.appVersion},
        {"os_version", &report.osVersion},
        {"fingerprint", &report.fingerprint},
        {"auth_restore_source", &report.authRestoreSource},
        {"fingerprint_source", &report.fingerprintSource},
    };
    for (const auto &[key, value] : optional)
        if (*value)
            out[key] = toStd(**value);
    Json items = Json::array();
    for (const DiagnosticFinding &finding : report.items)
        items.push_back(diagnosticFindingToJson(finding));
    out["items"] = std::move(items);
    return out;
}

void DiagnosticReportCache::store(DiagnosticReport report)
{
    m_report = std::move(report);
    // The age counts from storing, not from the report's own createdAtUs.
    m_storedAtUs = clock().nowUs();
}

std::optional<DiagnosticReport> DiagnosticReportCache::cached() const
{
    if (!m_report || !m_storedAtUs)
        return std::nullopt;
    if (clock().nowUs() - *m_storedAtUs > kKeepUs)
        return std::nullopt;
    return m_report;
}

DiagnosticReportCache &diagnosticReportCache()
{
    static DiagnosticReportCache cache;
    return cache;
}

std::optional<DiagnosticReport> cachedDiagnosticReport() { return diagnosticReportCache().cached(); }

} // namespace bw
