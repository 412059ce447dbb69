/*
 * Turns a start-up error into a classified failure, a size-limited JSON report on disk and the
 * small system lookups the failure screen needs. The detected names go into buildStartupFailure;
 * its result goes to writeStartupFailureReport, which encodes it and passes the bytes to
 * writeStartupFailureFile. The step comes from the shared start-up step record at the moment the
 * failure is built, so that record must still hold the step that failed. Lookups that can hang run
 * under a time bound, and a timeout or exception there ends as an empty value.
 */
#include "shell/startup_failure_report.h"

#include "models/records/diagnostic_event.h"
#include "platform/background.h"
#include "platform/stack_trace.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "platform/paths.h"
#include "platform/process_runner.h"
#include "platform/tool_locator.h"
#include "platform/with_timeout.h"
#include "models/state/startup_stage_record.h"
#include "shell/app_startup.h"

#include <QDir>

#include <cstdio>

namespace bw {

namespace {

// The timeout message below spells out 1500ms, so the two change together.
constexpr qint64 kDetectBoundMs = 1500;
// Covers the directory wait and the write together: if the directory takes its full 750 ms, about
// 750 ms remain for the write.
constexpr qint64 kReportBoundMs = 1500;
constexpr qint64 kDirectoryBoundMs = 750;
constexpr qint64 kQuickDirectoryBoundMs = 500;
constexpr qsizetype kReportLimit = 16384;

void printLine(const QString &line)
{
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
}

QCoro::Task<QStringList> detectNothing()
{
    co_return QStringList();
}

// The digest is a parameter of its own so that one failure can be encoded with its full text or
// with a short marker.
QByteArray encode(const StartupFailure &failure, qint64 timestampMs, const QString &digest)
{
    DiagnosticEvent event;
    event.timestampMs = timestampMs;
    event.brand = QStringLiteral("Brindlewave");
    event.version = QStringLiteral("unknown");
    event.buildId = QStringLiteral("unknown");
    event.platform = QStringLiteral("macos");
    event.stage = enumText(failure.step);
    event.category = enumText(failure.kind);
    event.title = failure.title;
    event.summary = failure.text;
    event.redactedDigest = digest;
    return QByteArray::fromStdString(diagnosticEventToJson(event).dump());
}

} // namespace

QCoro::Task<std::optional<QStringList>> detectSecuritySoftwareForErrorScreen()
{
    SecuritySoftwareDetector detector = installedSecuritySoftwareDetector().current();
    if (!detector)
        detector = &detectNothing;
    try {
        const std::optional<QStringList> names = co_await withTimeout(detector(), kDetectBoundMs);
        // An empty optional means the time ran out, while an empty list means the detector
        // finished and found nothing. Only the first is logged; the caller gets nothing for both.
        if (!names) {
            logStartupError(QStringLiteral("av-error-screen-detect"),
                            QStringLiteral("TimeoutException: AV detect exceeded 1500ms on error screen"),
                            currentStackTrace());
            co_return std::nullopt;
        }
        if (names->isEmpty())
            co_return std::nullopt;
        co_return *names;
    } catch (const std::exception &e) {
        printLine(QStringLiteral("[startup:av-error-screen-detect] ") + QString::fromUtf8(e.what()));
    } catch (...) {
        printLine(QStringLiteral("[startup:av-error-screen-detect] unknown error"));
    }
    co_return std::nullopt;
}

std::optional<StartupFailure> buildStartupFailure(const StartupError &error, const QString &stackTrace,
                                                  const std::optional<QStringList> &detected)
{
    try {
        StartupEnvironment environment;
        environment.detectedSecuritySoftware = detected;
        return classifyStartupFailure(environment, error, stackTrace, currentStartupStep());
    } catch (...) {
        // The failure model then classifies the error itself, with the step unknown.
        return std::nullopt;
    }
}

QByteArray startupFailureReportJson(const StartupFailure &failure, qint64 timestampMs)
{
    const QByteArray whole = encode(failure, timestampMs, failure.diagnosticText);
    // Counts UTF-16 units, not bytes: 6000 Chinese characters take 18000 bytes in UTF-8 but count
    // as 6000 here.
    if (QString::fromUtf8(whole).size() <= kReportLimit)
        return whole;
    return encode(failure, timestampMs, QStringLiteral("{...truncated...}"));
}

// Takes the bytes by value because the coroutine can outlive a caller that stopped waiting.
QCoro::Task<Expected<QString, QString>> writeStartupFailureFile(QByteArray json)
{
    std::optional<QString> dir;
    try {
        // The resolver may block on a file system that hangs; it runs on a
        // worker so the bound holds.
        auto resolve = [] { return resolveStartupFailureDir(); };
        if (auto resolved = co_await runInBackground(std::move(resolve), kDirectoryBoundMs))
            dir = *resolved;
    } catch (...) {
    }
    if (!dir || dir->isEmpty())
        dir = Paths::tempDir();
    const QString path = *dir + QLatin1Char('/') + startupFailureFileName();
    // The worker gets its own path and bytes, so it depends on nothing in this coroutine's frame.
    auto write = [path, json = std::move(json)] { return atomicReplace(path, json); };
    const IoResult written = co_await runInBackground(std::move(write));
    if (!written)
        co_return unexpected(written.error);
    co_return path;
}

QCoro::Task<> writeStartupFailureReport(std::optional<StartupFailure> failure)
{
    if (!failure)
        co_return;
    try {
        QByteArray json = startupFailureReportJson(*failure, clock().nowMs());
        (void)co_await withTimeout(writeStartupFailureFile(std::move(json)), kReportBoundMs);
    } catch (...) {
    }
}

QCoro::Task<std::optional<QString>> readDataDirectoryQuick()
{
    try {
        auto look = [] { return Paths::appSupportDir(); };
        const std::optional<QString> dir = co_await runInBackground(std::move(look), kQuickDirectoryBoundMs);
        if (dir && !dir->isEmpty())
            co_return *dir;
    } catch (...) {
    }
    co_return std::nullopt;
}

// True says that the process was started, not that the path was opened.
bool openPathWithSystem(const QString &path)
{
    return processRunner().startDetached(toolPath(Tool::Open), {path}).has_value();
}

QString supportWebsiteUrl()
{
    const QString setting = qEnvironmentVariable("BRINDLEWAVE_WEBSITE_URL");
    return setting.isEmpty() ? QStringLiteral("https://brindlewave.test/") : setting;
}

QString accountPageUrl()
{
    QString base = supportWebsiteUrl();
    // Strips all trailing slashes, so a setting that ends in two still gives a single slash before
    // "user".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/user");
}

} // namespace bw
