#pragma once

// The failure path of the start-up: the report file the diagnostics read
// later, the security-software names the failure screen shows and the data
// directory it offers to open. Nothing here fails the failure path.

#include "platform/expected.h"
#include "platform/replaceable.h"
#include "shell/startup_failure.h"

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

// The security-software detector; on this system it finds nothing. Tests put
// in their own.
using SecuritySoftwareDetector = std::function<QCoro::Task<QStringList>()>;
inline Replaceable<SecuritySoftwareDetector> &installedSecuritySoftwareDetector()
{
    return processWideSlot<SecuritySoftwareDetector>();
}

// The detector's names, waiting at most 1.5 s; nothing for none or a failure.
QCoro::Task<std::optional<QStringList>> detectSecuritySoftwareForErrorScreen();

// The failure for the current start-up step; nothing when building it fails.
std::optional<StartupFailure> buildStartupFailure(const StartupError &error, const QString &stackTrace,
                                                  const std::optional<QStringList> &detected);

// The report's compact JSON; past 16384 characters "redacted_digest" is
// "{...truncated...}".
QByteArray startupFailureReportJson(const StartupFailure &failure, qint64 timestampMs);

// Writes the report atomically into the resolver's directory (waiting at most
// 750 ms for it), or the system's temporary directory when it gives none.
// The path written, or the error.
QCoro::Task<Expected<QString, QString>> writeStartupFailureFile(QByteArray json);

// Writes the report for the failure, waiting at most 1.5 s; a write still
// running then finishes on its own. Does nothing for nothing.
QCoro::Task<> writeStartupFailureReport(std::optional<StartupFailure> failure);

// The application-support directory within 500 ms, or nothing.
QCoro::Task<std::optional<QString>> readDataDirectoryQuick();

// Opens a path with the system's default handler ("open", detached).
bool openPathWithSystem(const QString &path);

// The website contact support opens: the setting BRINDLEWAVE_WEBSITE_URL
// (environment), "https://brindlewave.test/" by default.
QString supportWebsiteUrl();
// The service website's account page (its "/user" page), from the website
// setting every caller reads.
QString accountPageUrl();

} // namespace bw
