#pragma once

// The system-proxy write with administrator rights: one shell script that
// macOS runs through osascript after the user authorises it. Every value
// that is not fixed text of the script is single-quoted for the shell, and
// the finished script is escaped once for AppleScript.

#include "models/records/enums_system_proxy.h"
#include "platform/replaceable.h"
#include "system_proxy/system_proxy_plugin.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace bw {

using ElevatedRunOutcome = ElevatedProxyStatus;

struct ElevatedRunResult
{
    ElevatedRunOutcome outcome = ElevatedRunOutcome::failed;
    // 0 for ok, -1 when the run did not happen or timed out.
    int exitCode = -1;
    // What the script printed, when it ran (AppleScript hands a shell
    // script's line breaks back as carriage returns).
    QString output;
};

// How long the password prompt and the script may take together.
inline constexpr qint64 kAdminShellLimitMs = 180000;
struct AdminShellLimitTag;
// A test's shorter limit; 0 means kAdminShellLimitMs.
inline Replaceable<qint64> &adminShellLimitOverride() { return processWideSlot<qint64, AdminShellLimitTag>(); }

QString shellSingleQuote(const QString &text);
QString escapeAppleScriptString(const QString &text);
QStringList adminShellArgs(const QString &script);
// networksetup as a command of an administrator script starts, under the 5 s
// alarm, followed by a blank.
QString alarmedNetworksetup();
// The port must already be checked to lie in 1..65535.
QString buildNetworksetupScript(const QStringList &services, int port, const QStringList &bypass);

QCoro::Task<ElevatedRunResult> runAdminShell(QString script, QString label);
// Enabled services by -listallnetworkservices; empty on any failure.
QCoro::Task<QStringList> listServicesForElevation();
QCoro::Task<ElevatedRunResult> setSystemProxyElevated(QStringList bypass, int port);
// Administrator write plus read-back.
QCoro::Task<ProxyWriteOutcome> elevatedReapply(QStringList bypass, int port);

} // namespace bw
