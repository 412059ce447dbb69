#include "diagnostics/log_upload.h"

#include "api/api_client.h"
#include "api/device_fingerprint.h"
#include "api/session_fence.h"
#include "core/core_invoke_health.h"
#include "diagnostics/diagnostic_runner.h"
#include "diagnostics/runtime_capture.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/records/runtime_log_file.h"
#include "models/state/account_session.h"
#include "models/state/global_state.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/gzip.h"
#include "platform/preferences.h"
#include "shell/startup_failure.h"
#include "stats/diagnostic_header_lines.h"
#include "stats/traffic_sample_snapshot.h"
#include "storage/vault/storage_key.h"
#include "system_proxy/handoff_record.h"
#include "system_proxy/update_handoff_store.h"

#include <QDateTime>
#include <QSysInfo>

#include <cmath>

namespace bw {

namespace {

// Changing it changes every support id already handed to support.
constexpr const char *kSupportIdLabel = "brindlewave support id v1";
constexpr const char *kCommitHash = "0000000";

QString levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return QStringLiteral("debug");
    case LogLevel::info:
        return QStringLiteral("info");
    case LogLevel::warning:
        return QStringLiteral("warning");
    case LogLevel::error:
        return QStringLiteral("error");
    case LogLevel::silent:
        break;
    }
    return QStringLiteral("silent");
}

QString localIsoNow()
{
    return QDateTime::fromMSecsSinceEpoch(clock().nowMs()).toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QString utcIsoNow()
{
    return QDateTime::fromMSecsSinceEpoch(clock().nowMs(), Qt::UTC).toString(Qt::ISODateWithMs);
}

Json handoffSection(const char *status)
{
    return Json{{"schema_version", 1}, {"status", status}};
}

QCoro::Task<ApiEnvelope<Json>> postThroughApi(QString path, Json body, bool withAuth)
{
    ApiPostOptions options;
    options.requiresAuth = withAuth;
    co_return co_await apiClient().postJson(std::move(path), std::move(body), options);
}

} // namespace

QString supportInstallationId(const QString &installationId)
{
    const QByteArray mac = crypto::hmacSha256(QByteArray(kSupportIdLabel), installationId.toUtf8());
    return crypto::toHex(mac).left(16);
}

Json redactJson(const Json &document)
{
    if (document.is_string())
        return toStd(redactForLog(fromStd(document.get<std::string>())));
    if (document.is_object()) {
        Json out = Json::object();
        for (auto it = document.begin(); it != document.end(); ++it)
            out[it.key()] = isSecretFieldName(fromStd(it.key())) && !it.value().is_null()
                                ? Json("<redacted>")
                                : redactJson(it.value());
        return out;
    }
    if (document.is_array()) {
        Json out = Json::array();
        for (const Json &v : document)
            out.push_back(redactJson(v));
        return out;
    }
    return document;
}

QString buildLogBundleText(const LogBundleHeader &h, const QString &runtimeLog, const QList<Log> &logs)
{
    QString t;
    const auto line = [&t](const QString &text) { t += text + QLatin1Char('\n'); };
    line(QStringLiteral("=== Vornell Diagnostic Log Bundle v2 ==="));
    line(QStringLiteral("Upload-Time: ") + h.uploadTime);
    line(QStringLiteral("Platform: macos ") + h.osVersion);
    line(QStringLiteral("App-Version: ") + h.appVersion);
    line(QStringLiteral("App-Brand: ") + h.appBrand);
    line(QStringLiteral("App-CommitHash: ") + h.commitHash);
    line(h.installationLine);
    for (const QString &mode : h.modeLines)
        line(mode);
    line(QStringLiteral("Core-IPC-Snapshot: ") + h.coreIpc);
    line(QString());
    if (!runtimeLog.isEmpty()) {
        line(QStringLiteral("=== RuntimeLogStore Snapshot (cross-session) ==="));
        line(runtimeLog);
        line(QString());
    }
    line(QStringLiteral("=== In-Memory Logs (last %1 entries) ===").arg(logs.size()));
    for (const Log &log : logs)
        line((log.dateTime.isEmpty() ? QStringLiteral("--:--:--") : log.dateTime) + QStringLiteral(" [") +
             levelName(log.logLevel) + QStringLiteral("] ") + log.payload);
    return redactForLog(t);
}

Json diagnosticEnvelopeJson(const Json &snapshot, const std::optional<Json> &report, const QByteArray &logData)
{
    Json j = Json::object();
    j["schema_version"] = 2;
    j["snapshot"] = snapshot;
    if (report)
        j["diagnostic_report"] = *report;
    j["log_data"] = logData.toBase64().toStdString();
    j["content_encoding"] = "gzip";
    return j;
}

qint64 estimateEnvelopeSize(const Json &envelope)
{
    try {
        const double size = double(envelope.dump().size()) * 105.0 / 100.0;
        return qint64(std::round(size));
    } catch (const std::exception &) {
        return 0;
    }
}

QString readRuntimeLogSnapshot()
{
    try {
        const QByteArray bytes = runtimeLogFile().readRuntimeLogBytes();
        return bytes.isEmpty() ? QString() : QString::fromUtf8(bytes);
    } catch (...) {
        return QString();
    }
}

Json readHandoffRecordForBundle(const MacosUpdateHandoffStore &store, const Preferences &prefs)
{
    try {
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock().nowMs(), Qt::UTC);
        const auto present = [&](const MacosUpdateHandoffRecord &record) {
            Json j = handoffSection("present");
            j["record"] = encodeHandoffRecord(pruneHandoffRecord(record, now));
            return j;
        };
        const auto corrupt = [](const QString &reason) {
            Json j = handoffSection("corrupt");
            j["reason"] = toStd(reason);
            return j;
        };
        if (!store.record()) {
            const std::optional<QString> text = prefs.getString(QString::fromLatin1(kHandoffRecordKey));
            if (!text || text->isEmpty())
                return handoffSection("absent");
            const auto decoded = decodeHandoffRecord(*text);
            if (!decoded)
                return corrupt(decoded.error());
            return present(*decoded);
        }
        const auto encoded = encodeHandoffRecordChecked(*store.record());
        if (!encoded)
            return corrupt(encoded.error());
        const auto decoded = decodeHandoffRecord(*encoded);
        if (!decoded)
            return corrupt(decoded.error());
        if (store.persistProblem() == MacosUpdateHandoffStore::PersistProblem::none)
            return present(*decoded);
        Json j = handoffSection(store.persistProblem() == MacosUpdateHandoffStore::PersistProblem::corrupt
                                    ? "corrupt"
                                    : "read_failed");
        j["reason"] = toStd(store.persistProblemReason().isEmpty() ? QStringLiteral("unknown")
                                                                   : store.persistProblemReason());
        j["volatile_record"] = encodeHandoffRecord(pruneHandoffRecord(*decoded, now));
        return j;
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[macos-update-handoff] bundle read failed: ") + exceptionText(e), LogLevel::warning);
        Json j = handoffSection("read_failed");
        j["reason"] = "internal_error";
        return j;
    }
}

UploadSources defaultUploadSources()
{
    UploadSources s;
    s.capture = [] { return captureRuntimeContext(); };
    s.runtimeSnapshot = [](RuntimeCapture capture) { return buildRuntimeSnapshot(std::move(capture)); };
    s.reportSection = []() -> QCoro::Task<Json> { co_return co_await diagnosticRunner().diagnosticReportForUpload(); };
    s.installationId = []() -> QCoro::Task<std::optional<QString>> { co_return co_await readInstallationId(); };
    s.fingerprint = []() -> QCoro::Task<std::optional<QString>> { co_return co_await getStoredFingerprint(); };
    s.coreIpc = [] { return invokeHealthSummary(CoreInvokeHealth::instance().outcomes()); };
    s.runtimeLog = readRuntimeLogSnapshot;
    s.authGeneration = [] { return sessionFence().authGeneration(); };
    s.accountId = []() -> std::optional<qint64> {
        try {
            const std::optional<UserInfo> user = accountSession().currentUser();
            return user ? std::optional<qint64>(user->id) : std::nullopt;
        } catch (const std::exception &e) {
            appLog(QStringLiteral("[upload-bundle] current account id unavailable: ") + exceptionText(e),
                   LogLevel::warning);
            return std::nullopt;
        }
    };
    s.trafficSample = [](Json &snapshot, const Json &report, qint64 userId, qint64 generation) -> QCoro::Task<> {
        co_await trafficSampleSnapshot(snapshot, report, userId, generation);
    };
    s.handoff = [] { return readHandoffRecordForBundle(macosUpdateHandoffStore(), preferences()); };
    s.post = postThroughApi;
    return s;
}

QCoro::Task<UploadBundle> DiagnosticsUploader::buildUploadBundle(QList<Log> logs)
{
    const qint64 generation = m_in.authGeneration();
    const std::optional<qint64> accountId = m_in.accountId();
    // Read once: the snapshot and the header lines show the same reading.
    const RuntimeCapture capture = m_in.capture();

    Json snapshot = Json::object();
    snapshot["platform"] = "macos";
    snapshot["os_version_raw"] = toStd(QSysInfo::productVersion());
    snapshot["collected_at"] = toStd(utcIsoNow());
    const std::optional<PackageInfo> package = globalState().packageInfo();
    if (package) {
        snapshot["app_version"] = toStd(package->version);
        snapshot["app_build"] = toStd(package->buildNumber);
    }
    // An unreadable fingerprint leaves the key out; the bundle goes all the same.
    try {
        if (m_in.fingerprint)
            if (const std::optional<QString> masked = maskFingerprint(co_await m_in.fingerprint()))
                snapshot["fingerprint_masked"] = toStd(*masked);
    } catch (...) {
    }
    try {
        const Json runtime = co_await m_in.runtimeSnapshot(capture);
        for (auto it = runtime.begin(); it != runtime.end(); ++it)
            snapshot[it.key()] = it.value();
    } catch (const std::exception &e) {
        appLog(QStringLiteral("[upload-bundle snapshot] runtime snapshot failed: ") + exceptionText(e),
               LogLevel::warning);
    }
    snapshot["macos_update_handoff"] = m_in.handoff();

    const Json report = co_await m_in.reportSection();
    if (accountId)
        co_await m_in.trafficSample(snapshot, report, *accountId, generation);

    LogBundleHeader header;
    header.uploadTime = localIsoNow();
    header.osVersion = QSysInfo::productVersion();
    header.appVersion = package ? package->version + QLatin1Char('+') + package->buildNumber : QStringLiteral("unknown");
    header.appBrand = QStringLiteral("brindlewave");
    header.commitHash = QString::fromLatin1(kCommitHash);
    try {
        const std::optional<QString> id = co_await m_in.installationId();
        header.installationLine = QStringLiteral("App-InstallationId: ") +
                                  (id && !id->isEmpty() ? supportInstallationId(*id) : QStringLiteral("unknown"));
    } catch (...) {
        header.installationLine = QStringLiteral("App-InstallationId: unknown");
    }
    header.modeLines = configuredModeHeaderLines(capture.mode, capture.tunConfigured);
    try {
        header.coreIpc = m_in.coreIpc();
    } catch (...) {
        header.coreIpc = QStringLiteral("error");
    }
    const QString text = buildLogBundleText(header, m_in.runtimeLog(), logs);
    const auto gz = gzipCompress(text.toUtf8(), 6);
    const QByteArray logData = gz ? *gz : QByteArray();

    const Json safeSnapshot = redactJson(snapshot);
    const Json safeReport = redactJson(report);
    UploadBundle bundle;
    bundle.logDataSize = logData.size();
    bundle.envelope = diagnosticEnvelopeJson(safeSnapshot, safeReport, logData);
    const qint64 estimate = estimateEnvelopeSize(bundle.envelope);
    if (estimate > kEnvelopeSizeLimit) {
        const Json oversize{{"pending", true}, {"reason", "payload_oversize_" + std::to_string(estimate) + "b"}};
        bundle.envelope = diagnosticEnvelopeJson(safeSnapshot, oversize, logData);
    }
    co_return bundle;
}

QCoro::Task<std::optional<QString>> DiagnosticsUploader::uploadDiagnosticReport(Json report)
{
    try {
        const ApiEnvelope<Json> reply =
            co_await m_in.post(QString::fromLatin1(kReportUploadPath), redactJson(report), false);
        if (reply.code != 0 || !reply.data || !reply.data->is_object())
            co_return std::nullopt;
        const auto id = reply.data->find("report_id");
        if (id == reply.data->end() || !id->is_string())
            co_return std::nullopt;
        co_return fromStd(id->get<std::string>());
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<QString> DiagnosticsUploader::uploadLogBundle(QList<Log> logs)
{
    const qint64 generation = m_in.authGeneration();
    const UploadBundle bundle = co_await buildUploadBundle(std::move(logs));
    if (m_in.authGeneration() != generation) {
        appLog(QStringLiteral("[log-upload] aborted: account changed during bundle build"));
        co_return QStringLiteral("账号已切换，请重新上传");
    }
    if (bundle.logDataSize > kLogDataLimit)
        co_return QStringLiteral("日志文件过大，请清理后重试");
    const ApiEnvelope<Json> reply = co_await m_in.post(QString::fromLatin1(kLogUploadPath), bundle.envelope, true);
    if (reply.code == 0 && reply.data) {
        const auto id = reply.data->is_object() ? reply.data->find("log_id") : reply.data->end();
        if (reply.data->is_object() && id != reply.data->end() && id->is_string())
            co_return fromStd(id->get<std::string>());
        co_return QStringLiteral("未知");
    }
    co_return reply.message;
}

QCoro::Task<QString> DiagnosticsUploader::uploadLogsSafe(QList<Log> logs)
{
    try {
        co_return co_await uploadLogBundle(std::move(logs));
    } catch (const std::exception &e) {
        co_return QStringLiteral("上传失败: ") + exceptionText(e);
    } catch (...) {
        co_return QStringLiteral("上传失败: ") + exceptionText(std::current_exception());
    }
}

} // namespace bw
