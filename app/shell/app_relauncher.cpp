#include "shell/app_relauncher.h"

#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "core/app_directories.h"
#include "platform/clock.h"
#include "platform/process_runner.h"
#include "platform/tool_locator.h"
#include "shell/app_controller_actions.h"
#include "shell/start_gate_error.h"
#include "system_proxy/admin_shell.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace bw {

namespace {

const QString kTag = QStringLiteral("[app-relauncher] ");

// sleep takes seconds; fractions are for the shortened waits of tests.
QString seconds(int ms)
{
    if (ms % 1000 == 0)
        return QString::number(ms / 1000);
    return QString::number(ms / 1000.0, 'f', 3);
}

QString waitLoop(qint64 pid, const HandOverTiming &timing)
{
    return QStringLiteral("i=0\n"
                          "while kill -0 %1 2>/dev/null; do\n"
                          "  i=$((i+1))\n"
                          "  if [ \"$i\" -ge %2 ]; then break; fi\n"
                          "  sleep %3\n"
                          "done\n")
        .arg(pid)
        .arg(timing.waitCount)
        .arg(seconds(timing.waitSleepMs));
}

QString resolvedExecutable()
{
    const QString path = QCoreApplication::applicationFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

QString handOverDialogScript()
{
    return QStringLiteral("display dialog ") +
           escapeAppleScriptString(QStringLiteral("未能自动打开,已为您定位安装好的副本,双击图标即可打开。")) +
           QStringLiteral(" buttons {\"好\"} default button 1 with icon note");
}

QString buildRestartToBundleScript(const QString &bundlePath, qint64 pid, const HandOverTiming &timing)
{
    const QString path = shellSingleQuote(bundlePath);
    const QString open = shellSingleQuote(toolPath(Tool::Open));
    const QString notice = QStringLiteral("notice() {\n"
                                          "  %1 -e %2 >/dev/null 2>&1\n"
                                          "  %3 -R %4 >/dev/null 2>&1\n"
                                          "}\n")
                               .arg(shellSingleQuote(toolPath(Tool::Osascript)), shellSingleQuote(handOverDialogScript()),
                                    open, path);
    // Opening while the old copy still runs would start a duplicate that
    // gives way at once; the user is guided to open it by hand instead.
    return waitLoop(pid, timing) + notice +
           QStringLiteral("if kill -0 %1 2>/dev/null; then notice; exit 0; fi\n"
                          "n=0\n"
                          "while [ \"$n\" -lt %2 ]; do\n"
                          "  if %3 %4; then exit 0; fi\n"
                          "  n=$((n+1))\n"
                          "  sleep %5\n"
                          "done\n"
                          "notice\n"
                          "exit 0\n")
               .arg(pid)
               .arg(timing.openAttempts)
               .arg(open, path)
               .arg(seconds(timing.retrySleepMs));
}

QString buildRestartAfterExitScript(const QString &program, const QStringList &arguments, qint64 pid,
                                    const HandOverTiming &timing)
{
    QStringList command{shellSingleQuote(program)};
    for (const QString &argument : arguments)
        command.append(shellSingleQuote(argument));
    // The staged exit ends the process well within the wait; should it not,
    // the start still goes ahead, as it did before the wait existed.
    return waitLoop(pid, timing) + QStringLiteral("exec ") + command.join(QLatin1Char(' ')) + QLatin1Char('\n');
}

AppRelauncher::AppRelauncher(RelauncherHooks hooks) : m_hooks(std::move(hooks))
{
    if (!m_hooks.exitApp) {
        m_hooks.exitApp = []() -> QCoro::Task<void> {
            appControllerActions().exitApp();
            co_return;
        };
    }
    if (!m_hooks.executablePath)
        m_hooks.executablePath = resolvedExecutable;
    if (!m_hooks.pid)
        m_hooks.pid = [] { return qint64(QCoreApplication::applicationPid()); };
}

QCoro::Task<void> AppRelauncher::runExit(const QString &failurePrefix)
{
    QString failure;
    try {
        co_await m_hooks.exitApp();
        co_return;
    } catch (...) {
        failure = exceptionText(std::current_exception());
    }
    appLog(kTag + failurePrefix + failure + QStringLiteral("\n (forcing exit)"), LogLevel::warning);
    exitProcess();
}

QCoro::Task<void> AppRelauncher::closeOnly()
{
    appLog(kTag + QStringLiteral("close-only (no relaunch) requested"));
    co_await runExit(QStringLiteral("closeOnly handleExit threw: "));
}

QCoro::Task<void> AppRelauncher::restartApp()
{
    const QString executable = m_hooks.executablePath();
    QString program;
    QStringList arguments;
    if (const auto bundle = appBundlePathFromExecutable(executable)) {
        program = toolPath(Tool::Open);
        arguments = {QStringLiteral("-n"), *bundle};
    } else {
        appLog(kTag + QStringLiteral("macOS bundle path not resolvable from ") + executable +
                   QStringLiteral("; falling back to direct binary spawn"),
               LogLevel::warning);
        program = executable;
    }
    appLog(kTag + QStringLiteral("desktop restart via Process.start(") + program + QStringLiteral(", [") +
           arguments.join(QStringLiteral(", ")) + QStringLiteral("], detached)"));
    const QString script = buildRestartAfterExitScript(program, arguments, m_hooks.pid(), m_hooks.timing);
    if (!processRunner().startDetached(toolPath(Tool::Sh), {QStringLiteral("-c"), script})) {
        appLog(kTag + QStringLiteral("Process.start failed: could not start ") + toolPath(Tool::Sh) +
                   QStringLiteral("\n (degrading to exit-only; user will manually reopen)"),
               LogLevel::warning);
    }
    co_await clock().sleep(kNoticePauseMs);
    globalState().showNotifier(QStringLiteral("正在重启应用,若未自动启动请双击桌面图标"));
    co_await runExit(QStringLiteral("handleExit threw: "));
}

bool AppRelauncher::restartToBundle(const QString &path)
{
    const qint64 pid = m_hooks.pid();
    const QString script = buildRestartToBundleScript(path, pid, m_hooks.timing);
    if (!processRunner().startDetached(toolPath(Tool::Sh), {QStringLiteral("-c"), script})) {
        appLog(kTag + QStringLiteral("restart-to-bundle spawn failed → fail-open in place (NOT exiting): could not "
                                     "start ") +
                   toolPath(Tool::Sh),
               LogLevel::error);
        return false;
    }
    appLog(kTag + QStringLiteral("restart-to-bundle spawned for ") + path + QStringLiteral(" (waiting on pid=") +
           QString::number(pid) + QStringLiteral(" to die)"));
    return true;
}

AppRelauncher &appRelauncher()
{
    static AppRelauncher *fallback = new AppRelauncher;
    return installedAppRelauncher().currentOr(*fallback);
}

} // namespace bw
