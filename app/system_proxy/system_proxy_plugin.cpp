/*
 * Points each network service at our local port by running networksetup commands, and records how
 * the tools answered. applySystemProxyDirect takes the services one after another and sends its
 * commands through writeStep, which registers them in one process-wide WriteTools. That shared
 * state lets endSystemProxyWrites refuse new commands and stop running ones before the exit clears
 * the proxy. The outcome stays in the plugin's fields until the next write replaces it, and
 * runStartProxy adds a readback on top.
 */
#include "system_proxy/system_proxy_plugin.h"

#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/process_runner.h"
#include "system_proxy/bypass_domains.h"
#include "system_proxy/kept_service_settings.h"
#include "system_proxy/proxy_inspector.h"
#include "system_proxy/proxy_owner.h"
#include "system_proxy/unfinished_write.h"

#include <QSet>

#include <csignal>
#include <exception>
#include <memory>
#include <vector>

#include <sys/types.h>

namespace bw {

namespace {

// The tools of the writes now running, by pid, and whether writes are over.
struct WriteTools
{
    // Holds only tools that have reported their start, while `running` counts a command from
    // before its start until its result is in. The two can therefore differ for a moment.
    QSet<qint64> pids;
    int running = 0;
    // Once true it stays true for the life of the process, apart from the reset for tests.
    bool ended = false;
};

WriteTools &writeTools()
{
    static WriteTools tools;
    return tools;
}

// One networksetup command of a write, as runProcessExitCode runs it; -2
// without running once the exit has ended the writes.
QCoro::Task<int> writeStep(QStringList arguments)
{
    WriteTools &tools = writeTools();
    if (tools.ended)
        co_return -2;
    // Counted before the tool starts, so that an exit arriving in between still waits for it.
    ++tools.running;
    // Shared with the callback, which is moved away inside the request. Zero means that no start
    // was reported and there is no pid to remove.
    auto pid = std::make_shared<qint64>(0);
    ProcessRequest request;
    request.program = QString::fromLatin1(kNetworksetupPath);
    request.arguments = std::move(arguments);
    request.timeoutMs = kNetworksetupLimitMs;
    request.onStarted = [pid](qint64 started) {
        *pid = started;
        writeTools().pids.insert(started);
    };
    const ProcessResult r = co_await processRunner().run(std::move(request));
    // Removed as soon as the tool has ended, because the system may give the pid to another
    // process that the exit must not signal.
    if (*pid > 0)
        tools.pids.remove(*pid);
    --tools.running;
    if (r.failedToStart)
        co_return -2;
    // Negative codes cannot collide with a tool's own exit code: -1 is a run that was cut short,
    // -2 one that never began. Callers treat everything but 0 as failure.
    if (r.timedOut || r.crashed)
        co_return -1;
    co_return r.exitCode;
}

// A QCoro task starts when its coroutine is called, so the first loop sets all commands going and
// the second only collects. The codes come back in the order of the commands, whichever tool ends
// first.
QCoro::Task<QList<int>> together(QList<QStringList> commands)
{
    std::vector<QCoro::Task<int>> running;
    running.reserve(commands.size());
    for (QStringList &args : commands)
        running.push_back(writeStep(std::move(args)));
    QList<int> codes;
    for (auto &task : running)
        codes.append(co_await task);
    co_return codes;
}

// Backs out of a service whose write failed. The exit codes are ignored, so they influence neither
// the failure list nor the check for missing admin rights.
QCoro::Task<void> allStatesOff(QString service)
{
    const QString off = QStringLiteral("off");
    co_await together({{QStringLiteral("-setwebproxystate"), service, off},
                       {QStringLiteral("-setsecurewebproxystate"), service, off},
                       {QStringLiteral("-setsocksfirewallproxystate"), service, off}});
}

// Makes the tail of a failure token: pair(0, 14) gives "=web:0,secure:14".
QString pair(int web, int secure)
{
    return QStringLiteral("=web:") + QString::number(web) + QStringLiteral(",secure:") + QString::number(secure);
}

QString pluginErrorText(std::exception_ptr e)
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

QCoro::Task<bool> endSystemProxyWrites(qint64 boundMs)
{
    WriteTools &tools = writeTools();
    // Set before anything is signalled or awaited, so that the write loop cannot start another
    // tool while this one waits.
    tools.ended = true;
    const bool wasRunning = tools.running > 0;
    // A negative pid addresses the tool's whole process group; if that fails, the tool alone is
    // signalled. The check for pid > 0 matters because kill with 0 would hit our own process
    // group.
    for (const qint64 pid : std::as_const(tools.pids))
        if (pid > 0 && ::kill(-pid_t(pid), SIGTERM) != 0)
            ::kill(pid_t(pid), SIGTERM);
    if (wasRunning)
        appLog(QStringLiteral("[exit] ending %1 system proxy write tool(s) before the clear").arg(tools.running));
    const qint64 until = clock().monotonicMs() + boundMs;
    // Polls every 20 ms, so a bound of 1000 ms gives about 50 looks. The monotonic clock keeps a
    // change of the system time from stretching or cutting the wait.
    while (tools.running > 0 && clock().monotonicMs() < until)
        co_await clock().sleep(20);
    if (tools.running > 0)
        appLog(QStringLiteral("[exit] %1 system proxy write tool(s) still running after %2 ms")
                   .arg(tools.running)
                   .arg(boundMs),
               LogLevel::warning);
    // Tells whether a write was under way on entry, not whether it has ended. clearForExit takes
    // it as evidence that the proxy is ours.
    co_return wasRunning;
}

int runningSystemProxyWrites()
{
    return writeTools().running;
}

void reopenSystemProxyWritesForTests()
{
    writeTools().ended = false;
}

// Callers read the result fields in a separate call after the write, so the same object has to be
// installed for both.
SystemProxyPlugin &systemProxyPlugin()
{
    static SystemProxyPlugin plugin;
    return installedSystemProxyPlugin().currentOr(plugin);
}

const QStringList &builtInBypassSitesBefore()
{
    static const QStringList sites = {QStringLiteral("*.zhihu.com"), QStringLiteral("*.zhimg.com"),
                                      QStringLiteral("*.jd.com"), QStringLiteral("api-voice.baidu.com"),
                                      QStringLiteral("*.360buyimg.com")};
    return sites;
}

const QStringList &builtInBypassSitesAfter()
{
    static const QStringList sites = {
        QStringLiteral("*.quickconnect.to"), QStringLiteral("*.quickconnect.cn"), QStringLiteral("*.myqnapcloud.com"),
        QStringLiteral("*.myqnapcloud.cn"),  QStringLiteral("*.ts.net"),          QStringLiteral("*.zerotier.com"),
        QStringLiteral("*.asuscomm.com"),    QStringLiteral("*.oray.net"),        QStringLiteral("*.tplinkdns.com"),
        QStringLiteral("*.remotewd.com"),    QStringLiteral("*.ugreen.com")};
    return sites;
}

// Built once, with the local names and private ranges between the two site lists. The 172 entries
// together cover 172.16 to 172.31.
const QStringList &builtInBypassDomains()
{
    static const QStringList list = [] {
        QStringList l = builtInBypassSitesBefore();
        l += {QStringLiteral("localhost"), QStringLiteral("*.local"),    QStringLiteral("127.*"),
              QStringLiteral("10.*"),      QStringLiteral("172.16.*"),   QStringLiteral("172.17.*"),
              QStringLiteral("172.18.*"),  QStringLiteral("172.19.*"),   QStringLiteral("172.2*"),
              QStringLiteral("172.30.*"),  QStringLiteral("172.31.*"),   QStringLiteral("192.168.*"),
              QStringLiteral("169.254.*"), QStringLiteral("*.lan"),      QStringLiteral("*.home.arpa")};
        l += builtInBypassSitesAfter();
        return l;
    }();
    return list;
}

QStringList withDefaultBypassDomains(const QStringList &patterns)
{
    return mergeBypassDomains({patterns, builtInBypassDomains()});
}

// Takes the short form "172.2*" apart before it reaches the system, because as a wildcard it would
// also match 172.2.x.x and 172.200.x.x. One entry becomes ten, 172.20.* to 172.29.*, so the 31
// built-in entries become 40.
QStringList bypassForSystem(const QStringList &bypass)
{
    QStringList out;
    for (const QString &entry : bypass) {
        if (entry == QLatin1String("172.2*")) {
            for (int i = 20; i <= 29; ++i)
                out.append(QStringLiteral("172.%1.*").arg(i));
        } else {
            out.append(entry);
        }
    }
    return out;
}

// Returns true only if the web and secure proxies were set on every service. One failing service
// does not stop the others, so the result can be false while httpHttpsApplied is true.
QCoro::Task<bool> SystemProxyPlugin::applySystemProxyDirect(int port, QStringList bypass)
{
    // What a killed run's write still has running goes first, or it could
    // land in the middle of ours.
    co_await handBackUnfinishedWrite();
    std::exception_ptr failure;
    // Remembers that noteWriteBegins has run, so that the exception path closes the note only if
    // there is one.
    bool noted = false;
    try {
        const QStringList services = co_await listNetworkServices();
        // Both early exits overwrite all result fields, or a caller would read those of the
        // previous write.
        if (services.isEmpty() || writeTools().ended) {
            httpHttpsApplied = socksApplied = setNeedsAdmin = false;
            failures = {writeTools().ended ? QStringLiteral("exit:ended") : QStringLiteral("enumerate:empty")};
            co_return false;
        }
        // Before the first tool, so that a run killed at any point of the
        // write leaves the next start what to look for.
        noteWriteBegins(port, services);
        noted = true;
        const QString host = QStringLiteral("127.0.0.1");
        const QString portText = QString::number(port);
        writtenPort = port;
        const QStringList written = bypassForSystem(bypass);
        const QString socksServer = QStringLiteral("-setsocksfirewallproxy");
        const QString socksState = QStringLiteral("-setsocksfirewallproxystate");
        const QString on = QStringLiteral("on");
        const QString off = QStringLiteral("off");
        bool allOk = true;
        bool anyHttp = false;
        bool anySocks = false;
        // Collects the codes that may show a missing admin right; those of the clean-up and bypass
        // commands are left out.
        QList<int> codes;
        QStringList tokens;
        // An exit during the loop does not break it: each further writeStep answers -2 at once, so
        // the remaining services are recorded as failed without a tool being run.
        for (const QString &s : services) {
            // Before anything of ours lands on the service, so that an exit
            // in the middle of the write still finds what to put back.
            if (!writeTools().ended)
                co_await keepServiceSettingsBeforeWrite(s, port, written);
            const QList<int> servers = co_await together({{QStringLiteral("-setwebproxy"), s, host, portText},
                                                          {QStringLiteral("-setsecurewebproxy"), s, host, portText},
                                                          {socksServer, s, host, portText}});
            codes += servers;
            const int web = servers[0], secure = servers[1], socks = servers[2];
            // A SOCKS failure alone is noted but leaves allOk untouched, so the service can still
            // succeed with web and secure proxies.
            if (socks != 0)
                tokens.append(QStringLiteral("setsocksfirewallproxy@") + s + QLatin1Char('=') + QString::number(socks));
            // A service gets both web proxies or none: if either server was refused, all three
            // states go off and its bypass list is not written.
            if (web != 0 || secure != 0) {
                tokens.append(QStringLiteral("server@") + s + pair(web, secure));
                co_await allStatesOff(s);
                allOk = false;
                continue;
            }
            const QList<int> states = co_await together({{QStringLiteral("-setwebproxystate"), s, on},
                                                         {QStringLiteral("-setsecurewebproxystate"), s, on}});
            codes += states;
            if (states[0] != 0 || states[1] != 0) {
                tokens.append(QStringLiteral("state@") + s + pair(states[0], states[1]));
                co_await allStatesOff(s);
                allOk = false;
                continue;
            }
            // SOCKS is switched on only after its server was accepted. In both failing cases it is
            // switched off, so that the service does not use an entry we could not complete.
            if (socks == 0) {
                const int code = co_await writeStep({socksState, s, on});
                codes.append(code);
                if (code != 0) {
                    tokens.append(QStringLiteral("setsocksfirewallproxystate@") + s + QLatin1Char('=') +
                                  QString::number(code));
                    co_await writeStep({socksState, s, off});
                } else {
                    anySocks = true;
                }
            } else {
                co_await writeStep({socksState, s, off});
            }
            // Written last and its result ignored, so a refused bypass list does not undo a proxy
            // that is already on.
            co_await writeStep(QStringList{QStringLiteral("-setproxybypassdomains"), s} + written);
            anyHttp = true;
        }
        httpHttpsApplied = anyHttp;
        socksApplied = anySocks;
        setNeedsAdmin = anyExitCode14(codes);
        failures = tokens;
        noteWriteEnds();
        co_return allOk;
    } catch (...) {
        failure = std::current_exception();
    }
    // After an exception the fields claim nothing as applied, even if some services were already
    // written; the readback has to tell.
    if (noted)
        noteWriteEnds();
    httpHttpsApplied = socksApplied = setNeedsAdmin = false;
    failures = {QStringLiteral("exception:") + pluginErrorText(failure)};
    co_return false;
}

// Judges success by the readback after the pause, while the writer's own answer is only reported
// beside it. An exception is logged and yields a default outcome instead of reaching the caller.
QCoro::Task<ProxyWriteOutcome> runStartProxy(QStringList bypass, QString label, int port)
{
    std::exception_ptr failure;
    try {
        // Counted now because the list is moved into the write on the next line and the log still
        // needs its size.
        const int count = bypass.size();
        const bool wrote = co_await systemProxyPlugin().applySystemProxyDirect(port, std::move(bypass));
        co_await clock().sleep(kReadbackPauseMs);
        const bool verified = co_await isOurProxyApplied(port);
        appLog(QStringLiteral("[proxy] ") + label +
               (verified ? QStringLiteral(" ok(confirmed)") : QStringLiteral(" incomplete")) +
               QStringLiteral(" wrote=") + boolText(wrote) + QStringLiteral(" verified=") + boolText(verified) +
               QStringLiteral(" (port=") + QString::number(port) + QStringLiteral(" bypass=") +
               QString::number(count) + QLatin1Char(')'));
        co_return ProxyWriteOutcome{verified, wrote, verified, false, false};
    } catch (...) {
        failure = std::current_exception();
    }
    appLog(QStringLiteral("[proxy] ") + label + QStringLiteral(" threw (port=") + QString::number(port) +
               QStringLiteral("): ") + pluginErrorText(failure) + QLatin1Char('\n'),
           LogLevel::warning);
    co_return ProxyWriteOutcome();
}

} // namespace bw
