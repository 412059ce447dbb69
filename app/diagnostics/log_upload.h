#pragma once

// What support receives: the diagnostic report alone for a user who is not
// signed in, or the whole bundle (a snapshot of the client, the report and
// the compressed logs) for one who is. Nothing leaves before it has passed
// the log redaction, and the installation id only ever leaves as a one-way
// support id: it is the one per-install input of the storage key.

#include "api/api_envelope.h"
#include "diagnostics/runtime_capture.h"
#include "diagnostics/support_logs_uploader.h"
#include "models/records/log.h"
#include "platform/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

class MacosUpdateHandoffStore;
class Preferences;

inline constexpr qint64 kEnvelopeSizeLimit = 2969600;
inline constexpr qint64 kLogDataLimit = 2097152;
inline constexpr const char *kLogUploadPath = "/client-api/v1/support/upload-log";
inline constexpr const char *kReportUploadPath = "/client-api/v1/system/diagnostic-report";

// 16 hex digits of HMAC-SHA-256 over the id under a label of our own: the
// same install always gives the same support id, and the id itself cannot
// be read back from it.
QString supportInstallationId(const QString &installationId);

// The redaction of the app log over every text of a document, and the whole
// value (text, number, object or array) of every secret-named member.
Json redactJson(const Json &document);

struct LogBundleHeader
{
    QString uploadTime;
    QString osVersion;
    QString appVersion;   // "unknown" when the package could not be read
    QString appBrand;
    QString commitHash;
    QString installationLine; // the whole "App-InstallationId: ..." line
    QStringList modeLines;
    QString coreIpc;
};

// The bundle's text, already redacted, every line ending with a line feed.
QString buildLogBundleText(const LogBundleHeader &header, const QString &runtimeLog, const QList<Log> &logs);

// The envelope in its key order; the report key is left out without one.
Json diagnosticEnvelopeJson(const Json &snapshot, const std::optional<Json> &report, const QByteArray &logData);
// The JSON text's length × 105 / 100, rounded; 0 when it cannot be encoded.
qint64 estimateEnvelopeSize(const Json &envelope);

// Flushes, then runtime.log.1 and runtime.log as text; empty on any failure.
QString readRuntimeLogSnapshot();

// The update hand-off journal as the bundle shows it; never throws.
Json readHandoffRecordForBundle(const MacosUpdateHandoffStore &store, const Preferences &prefs);

using SupportPoster = std::function<QCoro::Task<ApiEnvelope<Json>>(QString path, Json body, bool withAuth)>;

// Where the bundle's parts come from; each has the app's own default.
struct UploadSources
{
    // Taken once per bundle; the snapshot and the header lines share it.
    std::function<RuntimeCapture()> capture;
    std::function<QCoro::Task<Json>(RuntimeCapture)> runtimeSnapshot;
    std::function<QCoro::Task<Json>()> reportSection;
    std::function<QCoro::Task<std::optional<QString>>()> installationId;
    // The stored device fingerprint; the snapshot shows it masked.
    std::function<QCoro::Task<std::optional<QString>>()> fingerprint;
    std::function<QString()> coreIpc;
    std::function<QString()> runtimeLog;
    std::function<qint64()> authGeneration;
    std::function<std::optional<qint64>()> accountId;
    std::function<QCoro::Task<>(Json &snapshot, const Json &report, qint64 userId, qint64 generation)> trafficSample;
    std::function<Json()> handoff;
    SupportPoster post;
};

UploadSources defaultUploadSources();

struct UploadBundle
{
    Json envelope;
    qint64 logDataSize = 0;
};

class DiagnosticsUploader final : public SupportLogsUploader
{
public:
    explicit DiagnosticsUploader(UploadSources sources = defaultUploadSources()) : m_in(std::move(sources)) {}

    QCoro::Task<UploadBundle> buildUploadBundle(QList<Log> logs);
    // The report id, or none on any failure; sent without authorisation.
    QCoro::Task<std::optional<QString>> uploadDiagnosticReport(Json report);
    // The log number, or the text to show behind the failure prefix.
    QCoro::Task<QString> uploadLogBundle(QList<Log> logs);
    // As uploadLogBundle; a throw becomes "上传失败: <what>".
    QCoro::Task<QString> uploadLogsSafe(QList<Log> logs);

    QCoro::Task<QString> uploadSupportLogs(QList<Log> entries) override { return uploadLogsSafe(std::move(entries)); }

private:
    UploadSources m_in;
};

} // namespace bw
