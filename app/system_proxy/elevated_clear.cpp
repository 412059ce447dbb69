/*
 * Turns the clear plans of several services into one shell script, runs it once with administrator
 * rights and works out from its output which plans went through. Script and parser are linked by
 * the number after the cleared prefix: it is the plan's index in the list, so that list must keep
 * its order between building the script and reading its output. Kept settings are forgotten only
 * for plans reported as done. A later read-back, not the script's own report, decides what the
 * public clear returns. The last two functions write and read a separate flag in the preferences.
 */
#include "system_proxy/elevated_clear.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "system_proxy/proxy_inspector.h"
#include "system_proxy/system_proxy_manager.h"

#include <QRegularExpression>

#include <exception>

namespace bw {

namespace {

// Written by the script and matched by clearedPlansOf, so both sides change together; the space
// before the number is part of the match.
const QLatin1String kClearedLine("cleared ");

// One networksetup command of a plan: the flag is ours; whatever follows it
// came from the machine and is quoted. What the tool prints is dropped, so
// that the script's output holds only its own lines.
QString scriptCommand(const QString &tool, const QStringList &arguments)
{
    QString command = tool + arguments.value(0);
    for (qsizetype i = 1; i < arguments.size(); ++i)
        command += QLatin1Char(' ') + shellSingleQuote(arguments.at(i));
    // The assignment after || also gives the line exit status 0; standard error is not redirected.
    return command + QStringLiteral(" >/dev/null || failed=1");
}

} // namespace

// Needs at least one plan, since an empty list would leave a script that starts with a semicolon;
// runElevatedClear returns earlier in that case.
QString buildNetworksetupClearScript(const QList<ServiceClear> &clears)
{
    const QString tool = alarmedNetworksetup();
    QStringList commands;
    for (qsizetype n = 0; n < clears.size(); ++n) {
        const ServiceClear &clear = clears.at(n);
        // Reset per plan, so a failure in plan 0 does not hold back the line of plan 1.
        commands << QStringLiteral("failed=0");
        for (const QList<QStringList> &step : clear.steps)
            for (const QStringList &arguments : step)
                commands << scriptCommand(tool, arguments);
        commands << scriptCommand(tool, QStringList{QStringLiteral("-setproxybypassdomains"), clear.service} +
                                            clear.bypass);
        commands << QStringLiteral("[ \"$failed\" = 0 ] && echo ") + kClearedLine + QString::number(n);
    }
    // The final true makes the script exit 0 even when commands failed, so a failed plan shows
    // only as a missing line.
    return commands.join(QStringLiteral(" ; ")) + QStringLiteral(" ; true");
}

QList<qsizetype> clearedPlansOf(const QString &output)
{
    QList<qsizetype> cleared;
    // Splitting on either character turns CRLF into an extra blank line, which the prefix check
    // drops.
    static const QRegularExpression lineBreaks(QStringLiteral("[\r\n]"));
    for (const QString &line : output.split(lineBreaks)) {
        const QString text = line.trimmed();
        if (!text.startsWith(kClearedLine))
            continue;
        bool ok = false;
        // For "cleared 2" this yields 2; a missing or non-numeric rest leaves ok false, and a
        // repeated number is kept once.
        const qsizetype n = text.mid(kClearedLine.size()).toLongLong(&ok);
        if (ok && n >= 0 && !cleared.contains(n))
            cleared.append(n);
    }
    return cleared;
}

QCoro::Task<ElevatedRunResult> runElevatedClear(QList<ServiceProxySetting> leftovers)
{
    const QStringList enabled = co_await listServicesForElevation();
    if (enabled.isEmpty()) {
        appLog(QStringLiteral("[elevated-proxy] clear: no network services enumerated"), LogLevel::warning);
        co_return ElevatedRunResult{ElevatedRunOutcome::failed, -1};
    }
    // Another program's proxy on a service stays as it is, with rights or not.
    const qint64 port = ourProxyPort();
    QList<ServiceClear> clears;
    for (const QString &service : enabled)
        if (std::optional<ServiceClear> clear = co_await planServiceClear(service, port, leftovers))
            clears.append(std::move(*clear));
    // Nothing of ours to clear counts as success, and no administrator shell is started.
    if (clears.isEmpty()) {
        appLog(QStringLiteral("[elevated-proxy] clear: no service holds our proxy"));
        co_return ElevatedRunResult{ElevatedRunOutcome::ok, 0};
    }
    const ElevatedRunResult r = co_await runAdminShell(buildNetworksetupClearScript(clears), QStringLiteral("clear"));
    if (r.outcome != ElevatedRunOutcome::ok)
        co_return r;
    const QList<qsizetype> cleared = clearedPlansOf(r.output);
    QStringList left;
    for (qsizetype n = 0; n < clears.size(); ++n) {
        if (!cleared.contains(n))
            left << clears.at(n).service;
        // Kept until it is all back, for the next clear to try again.
        else if (clears.at(n).forgetWhenDone)
            forgetServiceSettings(clears.at(n).service);
    }
    if (!left.isEmpty())
        appLog(QStringLiteral("[elevated-proxy] clear: not every command went through on ") +
                   left.join(QStringLiteral(", ")) + QStringLiteral("; what was kept for it stays for the next clear"),
               LogLevel::warning);
    // Still ok when some plans failed; the caller's read-back tells whether the proxy is gone.
    co_return r;
}

QCoro::Task<bool> elevatedClearSystemProxy()
{
    return elevatedClearSystemProxyOf({});
}

QCoro::Task<bool> elevatedClearSystemProxyOf(QList<ServiceProxySetting> leftovers)
{
    // A refusal, a failed run, an exception and a failed read-back all come out as false; the log
    // tells them apart.
    try {
        const ElevatedRunResult r = co_await runElevatedClear(leftovers);
        if (r.outcome == ElevatedRunOutcome::ok) {
            co_await clock().sleep(kReadbackPauseMs);
            const bool cleared = co_await confirmSystemProxyCleared(ourProxyPort(), leftovers);
            appLog(QStringLiteral("[proxy] elevated-clear ") +
                   (cleared ? QStringLiteral("confirmed cleared") : QStringLiteral("authorized-but-still-NOT-cleared")));
            co_return cleared;
        }
        appLog(QStringLiteral("[proxy] elevated-clear not authorized (cancelled=") +
               boolText(r.outcome == ElevatedRunOutcome::userCancelled) + QStringLiteral(" osascriptExit=") +
               QString::number(r.exitCode) + QLatin1Char(')'));
    } catch (...) {
        appLog(QStringLiteral("[proxy] elevated-clear threw: ") + exceptionText(std::current_exception()) +
                   QLatin1Char('\n'),
               LogLevel::warning);
    }
    co_return false;
}

void setMacosSystemProxyResidual(bool value)
{
    QString error;
    try {
        if (preferences().setBool(QString::fromLatin1(kMacosSystemProxyResidualKey), value))
            return;
        error = QStringLiteral("prefs flush returned false");
    } catch (...) {
        error = exceptionText(std::current_exception());
    }
    appLog(QStringLiteral("[macos-residual] setMacosSystemProxyResidual(") + boolText(value) +
               QStringLiteral(") failed: ") + error,
           LogLevel::warning);
}

bool getMacosSystemProxyResidual()
{
    try {
        // An absent value reads as false without a log line.
        return preferences().getBool(QString::fromLatin1(kMacosSystemProxyResidualKey)).value_or(false);
    } catch (...) {
        appLog(QStringLiteral("[macos-residual] getMacosSystemProxyResidual failed → false: ") +
                   exceptionText(std::current_exception()),
               LogLevel::warning);
    }
    return false;
}

} // namespace bw
