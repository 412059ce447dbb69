#include "system_proxy/admin_shell.h"

#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/process_runner.h"
#include "platform/tool_locator.h"
#include "system_proxy/proxy_inspector.h"

#include <exception>

namespace bw {

namespace {

QString errorText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

QString shellSingleQuote(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString escapeAppleScriptString(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString alarmedNetworksetup()
{
    // Each command inside the script is killed after 5 s.
    static const QString alarm = QStringLiteral("/usr/bin/perl -e 'alarm shift; exec @ARGV' 5 ");
    const QString path = toolPath(Tool::Networksetup);
    return alarm + (path == QLatin1String(kNetworksetupPath) ? path : shellSingleQuote(path)) + QLatin1Char(' ');
}

QStringList adminShellArgs(const QString &script)
{
    return {QStringLiteral("-e"),
            QStringLiteral("do shell script ") + escapeAppleScriptString(script) +
                QStringLiteral(" with administrator privileges")};
}

QString buildNetworksetupScript(const QStringList &services, int port, const QStringList &bypass)
{
    const QString tool = alarmedNetworksetup();
    const QString target = QStringLiteral(" 127.0.0.1 ") + QString::number(port);
    QStringList quotedBypass;
    for (const QString &entry : bypassForSystem(bypass))
        quotedBypass.append(shellSingleQuote(entry));
    QStringList commands;
    for (const QString &service : services) {
        const QString q = shellSingleQuote(service);
        commands << tool + QStringLiteral("-setwebproxy ") + q + target
                 << tool + QStringLiteral("-setwebproxystate ") + q + QStringLiteral(" on")
                 << tool + QStringLiteral("-setsecurewebproxy ") + q + target
                 << tool + QStringLiteral("-setsecurewebproxystate ") + q + QStringLiteral(" on")
                 << tool + QStringLiteral("-setsocksfirewallproxy ") + q + target
                 << tool + QStringLiteral("-setsocksfirewallproxystate ") + q + QStringLiteral(" on");
        if (!quotedBypass.isEmpty())
            commands << tool + QStringLiteral("-setproxybypassdomains ") + q + QLatin1Char(' ') +
                            quotedBypass.join(QLatin1Char(' '));
    }
    return commands.join(QStringLiteral(" ; ")) + QStringLiteral(" ; true");
}

QCoro::Task<ElevatedRunResult> runAdminShell(QString script, QString label)
{
    const qint64 limit = adminShellLimitOverride().current();
    ProcessRequest request;
    request.program = QStringLiteral("osascript");
    request.arguments = adminShellArgs(script);
    request.timeoutMs = limit > 0 ? limit : kAdminShellLimitMs;
    const ProcessResult r = co_await processRunner().run(std::move(request));
    if (r.failedToStart) {
        appLog(QStringLiteral("[elevated-proxy] ") + label + QStringLiteral(" spawn failed: ") + r.errorText,
               LogLevel::error);
        co_return ElevatedRunResult{ElevatedRunOutcome::failed, -1};
    }
    const int code = r.timedOut ? -1 : r.exitCode;
    if (code == 0) {
        appLog(QStringLiteral("[elevated-proxy] ") + label + QStringLiteral(" authorized (osascript exit=0)"));
        co_return ElevatedRunResult{ElevatedRunOutcome::ok, 0, QString::fromUtf8(r.standardOutput)};
    }
    const QString stderrText = QString::fromUtf8(r.standardError).trimmed();
    const bool cancelled =
        stderrText.contains(QLatin1String("-128")) || stderrText.contains(QLatin1String("User canceled"));
    appLog(QStringLiteral("[elevated-proxy] ") + label + QStringLiteral(" not authorized (osascript exit=") +
               QString::number(code) + QStringLiteral(" cancelled=") + boolText(cancelled) +
               QStringLiteral(" stderr=") + stderrText + QLatin1Char(')'),
           cancelled ? LogLevel::info : LogLevel::warning);
    co_return ElevatedRunResult{cancelled ? ElevatedRunOutcome::userCancelled : ElevatedRunOutcome::failed, code};
}

QCoro::Task<QStringList> listServicesForElevation()
{
    ProcessRequest request;
    request.program = QString::fromLatin1(kNetworksetupPath);
    request.arguments = {QStringLiteral("-listallnetworkservices")};
    request.timeoutMs = kNetworksetupLimitMs;
    const ProcessResult r = co_await processRunner().run(std::move(request));
    if (r.exitCode != 0 || r.timedOut || r.failedToStart)
        co_return QStringList();
    co_return enabledServiceNames(QString::fromLocal8Bit(r.standardOutput));
}

QCoro::Task<ElevatedRunResult> setSystemProxyElevated(QStringList bypass, int port)
{
    if (port < 1 || port > 65535) {
        appLog(QStringLiteral("[elevated-proxy] set rejected: invalid port=") + QString::number(port),
               LogLevel::warning);
        co_return ElevatedRunResult{ElevatedRunOutcome::failed, -1};
    }
    const QStringList services = co_await listServicesForElevation();
    if (services.isEmpty()) {
        appLog(QStringLiteral("[elevated-proxy] set: no network services enumerated"), LogLevel::warning);
        co_return ElevatedRunResult{ElevatedRunOutcome::failed, -1};
    }
    co_return co_await runAdminShell(buildNetworksetupScript(services, port, bypass),
                                     QStringLiteral("set(port=") + QString::number(port) + QLatin1Char(')'));
}

QCoro::Task<ProxyWriteOutcome> elevatedReapply(QStringList bypass, int port)
{
    std::exception_ptr failure;
    const QString portText = QStringLiteral(" (port=") + QString::number(port) + QLatin1Char(')');
    try {
        const ElevatedRunResult r = co_await setSystemProxyElevated(std::move(bypass), port);
        if (r.outcome == ElevatedRunOutcome::ok) {
            co_await clock().sleep(kReadbackPauseMs);
            const auto detail = co_await classifyMacosApplyDetailed(port);
            const bool confirmed = detail && detail->verdict == MacosApplyVerdict::applied;
            const bool shadowed = detail && detail->verdict == MacosApplyVerdict::shadowedByAutoConfig;
            const QString how = confirmed  ? QStringLiteral("ok(confirmed)")
                                : shadowed ? QStringLiteral("authorized-but-shadowed-by-auto-proxy")
                                           : QStringLiteral("authorized-but-NOT-confirmed");
            appLog(QStringLiteral("[proxy] elevated-reapply ") + how + portText);
            co_return ProxyWriteOutcome{confirmed, true, confirmed, false, shadowed};
        }
        appLog(QStringLiteral("[proxy] elevated-reapply not authorized (cancelled=") +
               boolText(r.outcome == ElevatedRunOutcome::userCancelled) + QStringLiteral(" osascriptExit=") +
               QString::number(r.exitCode) + QStringLiteral(" port=") + QString::number(port) + QLatin1Char(')'));
        co_return ProxyWriteOutcome();
    } catch (...) {
        failure = std::current_exception();
    }
    appLog(QStringLiteral("[proxy] elevated-reapply threw") + portText + QStringLiteral(": ") + errorText(failure) +
               QLatin1Char('\n'),
           LogLevel::warning);
    co_return ProxyWriteOutcome();
}

} // namespace bw
