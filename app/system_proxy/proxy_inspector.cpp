/*
 * Reads, checks and clears the macOS system proxy by running networksetup and scutil as child
 * processes and parsing what they print. The networksetup reads go through one helper that turns a
 * non-zero exit into "no answer", and each caller decides what a missing answer means: not
 * confirmed for the clear check, skipped for the snapshot. Clearing lists the enabled services,
 * plans a clear for those that hold our proxy, runs the commands and leaves clearNeedsAdmin on the
 * shared plugin object. The check after a clear and the snapshot walk the services one read after
 * another, so their outer wrappers put a deadline on the whole walk. Whether an entry is ours is
 * decided in one place, from the port, the leftovers handed in and the owner marker.
 */
#include "system_proxy/proxy_inspector.h"

#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/process_runner.h"
#include "platform/with_timeout.h"
#include "system_proxy/kept_service_settings.h"
#include "system_proxy/proxy_owner.h"
#include "system_proxy/proxy_self_clean.h"
#include "system_proxy/system_proxy_plugin.h"

#include <exception>
#include <vector>

namespace bw {

namespace {

QString networksetup()
{
    return QString::fromLatin1(kNetworksetupPath);
}

// Arguments are taken by value because the coroutine may outlive the caller's temporaries; the
// same holds for the other coroutines here.
QCoro::Task<ProcessResult> runNetworksetup(QStringList arguments, qint64 limitMs)
{
    ProcessRequest request;
    request.program = networksetup();
    request.arguments = std::move(arguments);
    request.timeoutMs = limitMs;
    co_return co_await processRunner().run(std::move(request));
}

// Only standard output is decoded, in the local 8-bit encoding; what the tool writes to standard
// error never reaches the parsers.
QString textOf(const ProcessResult &r)
{
    return QString::fromLocal8Bit(r.standardOutput);
}

// A read of the confirmation or the snapshot: the output when it exited 0.
QCoro::Task<std::optional<QString>> readOnce(QStringList arguments)
{
    const ProcessResult r = co_await runNetworksetup(std::move(arguments), kProxyReadLimitMs);
    if (r.exitCode != 0)
        co_return std::nullopt;
    co_return textOf(r);
}

// Gives true only on full evidence: each read has to succeed and no slot may hold our entry. The
// first failed read or the first entry of ours ends the walk with false. It has no deadline of its
// own beyond the limit of each read, so callers go through confirmSystemProxyCleared.
QCoro::Task<bool> confirmClearedUnbounded(qint64 port, QList<ServiceProxySetting> leftovers)
{
    const auto listing = co_await readOnce({QStringLiteral("-listallnetworkservices")});
    if (!listing)
        co_return false;
    const NetworkServiceList list = parseNetworkServiceList(*listing);
    // Has to come before the test for an empty list: output that could not be recognised may also
    // yield no enabled services, and would then pass as cleared.
    if (list.status != NetworkServiceScanOutcome::recognized) {
        appLog(QStringLiteral("[proxy-inspector] _macProxyCleared: networksetup exit 0 但输出无法判读(0 个服务、0 个停用项、无说明行)"
                              "—— 判定「未确认已清除」,不做零证据的 true"),
               LogLevel::warning);
        co_return false;
    }
    if (list.enabled.isEmpty()) {
        appLog(QStringLiteral("[proxy-inspector] _macProxyCleared: 无可承载流量的网络服务(enabled=0 disabled=%1)—— 无槽位可设,判定已清除")
                   .arg(list.disabled.size()));
        co_return true;
    }
    for (const QString &service : list.enabled) {
        for (const char *flag : {"-getwebproxy", "-getsecurewebproxy", "-getsocksfirewallproxy"}) {
            const auto out = co_await readOnce({QString::fromLatin1(flag), service});
            if (!out)
                co_return false;
            // An entry that belongs to someone else does not count against us, so another
            // program's proxy in the slot still lets the clear be confirmed.
            if (const auto setting = parseGetProxyOutput(*out); setting && isOurProxySetting(*setting, port, leftovers))
                co_return false;
        }
        // Read so a failing tool still counts as "not confirmed"; a PAC URL
        // found here belongs to the user or an organisation and stays.
        if (!co_await readOnce({QStringLiteral("-getautoproxyurl"), service}))
            co_return false;
    }
    co_return true;
}

// A failed read is passed over instead of ending the walk, so anyFound being false does not prove
// that no proxy is set. The services list is filled in only at the end; it stays empty when the
// listing failed or named no enabled service.
QCoro::Task<SystemProxySnapshot> snapshotUnbounded()
{
    SystemProxySnapshot snapshot;
    const auto listing = co_await readOnce({QStringLiteral("-listallnetworkservices")});
    if (!listing)
        co_return snapshot;
    const QStringList services = parseNetworkServiceList(*listing).enabled;
    if (services.isEmpty())
        co_return snapshot;
    const std::pair<const char *, const char *> kinds[] = {
        {"-getwebproxy", "http"}, {"-getsecurewebproxy", "https"}, {"-getsocksfirewallproxy", "socks"}};
    for (const QString &service : services) {
        for (const auto &[flag, kind] : kinds) {
            const auto out = co_await readOnce({QString::fromLatin1(flag), service});
            const auto setting = out ? parseGetProxyOutput(*out) : std::nullopt;
            if (!setting)
                continue;
            snapshot.settings.append(*setting);
            // The first service in listing order wins for each kind, while settings collects the
            // entries of every service, repeats included. With http on two services, settings gets
            // both and firstByKind keeps the earlier one.
            if (!snapshot.firstByKind.contains(QString::fromLatin1(kind)))
                snapshot.firstByKind.insert(QString::fromLatin1(kind), *setting);
            snapshot.anyFound = true;
        }
        // Once one service has given a PAC URL the later ones are not asked, which also saves a
        // process start for each.
        if (!snapshot.autoProxyUrl) {
            const auto out = co_await readOnce({QStringLiteral("-getautoproxyurl"), service});
            if (const auto url = out ? parseAutoProxyUrlOutput(*out) : std::nullopt) {
                snapshot.autoProxyUrl = url;
                snapshot.anyFound = true;
            }
        }
    }
    snapshot.services = services;
    co_return snapshot;
}

} // namespace

// Folds the outcome into one number: -2 when the program did not start, -1 when it ran out of
// time, otherwise its own exit code. The two flags are tested first so that exitCode is used only
// for a process that ran to its end.
QCoro::Task<int> runProcessExitCode(QString program, QStringList arguments)
{
    ProcessRequest request;
    request.program = std::move(program);
    request.arguments = std::move(arguments);
    request.timeoutMs = kNetworksetupLimitMs;
    const ProcessResult r = co_await processRunner().run(std::move(request));
    if (r.failedToStart)
        co_return -2;
    if (r.timedOut)
        co_return -1;
    co_return r.exitCode;
}

// An empty list stands for a failed listing as well as for no enabled services. Unlike readOnce, a
// non-zero exit does not discard the output here; it is still parsed.
QCoro::Task<QStringList> listNetworkServices()
{
    const ProcessResult r = co_await runNetworksetup({QStringLiteral("-listallnetworkservices")}, kNetworksetupLimitMs);
    if (r.timedOut || r.failedToStart)
        co_return QStringList();
    co_return parseEnabledServices(textOf(r));
}

// No value means the read failed; an empty list means the service has no bypass domains. Keep the
// two apart.
QCoro::Task<std::optional<QStringList>> readBypassDomains(QString service)
{
    const auto out = co_await readOnce({QStringLiteral("-getproxybypassdomains"), service});
    if (!out)
        co_return std::nullopt;
    // The tool reports an empty list as a sentence, which the line split below would otherwise
    // take for a domain.
    if (out->contains(QLatin1String("There aren't any bypass domains set on")))
        co_return QStringList();
    QStringList list;
    for (const QString &line : out->split(QLatin1Char('\n'))) {
        const QString entry = line.trimmed();
        if (!entry.isEmpty())
            list.append(entry);
    }
    co_return list;
}

QCoro::Task<std::optional<ProxySlot>> readProxySlot(QString service, ProxyKind kind)
{
    const auto out = co_await readOnce({getProxyFlag(kind), service});
    if (!out)
        co_return std::nullopt;
    co_return parseProxySlotOutput(*out);
}

namespace {

// Process-wide; 0 means that no port has been noted.
qint64 &notedProxyPort()
{
    static qint64 port = 0;
    return port;
}

} // namespace

void noteOurProxyPort(qint64 port)
{
    notedProxyPort() = port;
}

// The sources are tried from the most direct to the weakest: the port the plugin holds as written,
// the noted port, the owner marker, then the default. With writtenPort 0 and a noted 7890 the
// answer is 7890 and the marker is not read. The result may be just the default, so it is no proof
// that a proxy of ours was ever set.
qint64 ourProxyPort()
{
    if (const int written = systemProxyPlugin().writtenPort; written > 0)
        return written;
    if (notedProxyPort() > 0)
        return notedProxyPort();
    if (const std::optional<ProxyOwnerMarker> marker = readProxyOwnerMarker(); marker && marker->port > 0)
        return marker->port;
    return kDefaultMixedPort;
}

bool isOurProxySetting(const ServiceProxySetting &setting, qint64 port, const QList<ServiceProxySetting> &leftovers)
{
    if (port >= 1 && isLoopbackHost(setting) && setting.port == port)
        return true;
    if (leftovers.contains(setting))
        return true;
    const std::optional<ProxyOwnerMarker> marker = readProxyOwnerMarker();
    return marker && setting == serviceProxySettingFromMarker(*marker);
}

// Keeps the order of the services given and names each at most once per pass, since the first
// matching slot ends its inner loop. A slot that could not be read counts as not ours.
QCoro::Task<QStringList> servicesWithOurProxy(QStringList services, qint64 port, QList<ServiceProxySetting> leftovers)
{
    QStringList ours;
    for (const QString &service : services) {
        for (const char *flag : {"-getwebproxy", "-getsecurewebproxy", "-getsocksfirewallproxy"}) {
            const auto out = co_await readOnce({QString::fromLatin1(flag), service});
            const auto setting = out ? parseGetProxyOutput(*out) : std::nullopt;
            if (setting && isOurProxySetting(*setting, port, leftovers)) {
                ours.append(service);
                break;
            }
        }
    }
    co_return ours;
}

namespace {

// Runs one command after the other and goes on after a failure, so codes gets an entry for each
// command. The caller must keep codes alive until the task has ended.
QCoro::Task<int> runInOrder(QList<QStringList> commands, QList<int> *codes)
{
    int last = 0;
    for (QStringList &args : commands) {
        last = co_await runProcessExitCode(networksetup(), std::move(args));
        codes->append(last);
    }
    co_return last;
}

} // namespace

// True means that every proxy command exited 0, which also holds when no service had anything of
// ours to clear; an empty service listing gives false. Services are handled one after another.
// Exceptions end as false with clearNeedsAdmin reset, so an old value does not linger.
QCoro::Task<bool> clearAllSystemProxies(qint64 port, QList<ServiceProxySetting> leftovers)
{
    SystemProxyPlugin &plugin = systemProxyPlugin();
    try {
        const QStringList enabled = co_await listNetworkServices();
        if (enabled.isEmpty()) {
            plugin.clearNeedsAdmin = false;
            co_return false;
        }
        QList<ServiceClear> clears;
        for (const QString &service : enabled)
            if (std::optional<ServiceClear> clear = co_await planServiceClear(service, port, leftovers))
                clears.append(std::move(*clear));
        if (clears.size() < enabled.size())
            appLog(QStringLiteral("[proxy] clear: %1 of %2 services hold our proxy (port=%3); the others stay as they are")
                       .arg(clears.size())
                       .arg(enabled.size())
                       .arg(port));
        bool allOk = true;
        QList<int> collected;
        for (ServiceClear &clear : clears) {
            // Sized before the tasks start, because each holds a pointer to its element and
            // growing the vector would leave those pointers dangling.
            std::vector<QList<int>> codes(size_t(clear.steps.size()));
            std::vector<QCoro::Task<int>> running;
            running.reserve(clear.steps.size());
            // QCoro tasks start running when they are created, so the step lists of one service
            // overlap while the commands within a list keep their order.
            for (qsizetype i = 0; i < clear.steps.size(); ++i)
                running.push_back(runInOrder(std::move(clear.steps[i]), &codes[size_t(i)]));
            QCoro::Task<int> bypass = runProcessExitCode(
                networksetup(), QStringList{QStringLiteral("-setproxybypassdomains"), clear.service} + clear.bypass);
            for (auto &task : running)
                (void)co_await task;
            const int bypassCode = co_await bypass;
            // The bypass code only decides whether the kept settings may be forgotten; it changes
            // neither the result nor clearNeedsAdmin. Step codes 0, 0 and 14 with bypass 0 make
            // the result false, put the 14 into collected for anyExitCode14 and keep the service's
            // settings.
            bool serviceOk = bypassCode == 0;
            for (const QList<int> &list : codes) {
                for (const int c : list) {
                    if (c != 0)
                        allOk = serviceOk = false;
                    collected.append(c);
                }
            }
            // Kept until it is all back, for the next clear to try again.
            if (clear.forgetWhenDone && serviceOk)
                forgetServiceSettings(clear.service);
        }
        plugin.clearNeedsAdmin = anyExitCode14(collected);
        co_return allOk;
    } catch (...) {
        plugin.clearNeedsAdmin = false;
        co_return false;
    }
}

QCoro::Task<bool> confirmSystemProxyCleared(qint64 port, QList<ServiceProxySetting> leftovers)
{
    QString error = QStringLiteral("timeout");
    try {
        // The condition asks whether an answer came in time, not what it was: a false from the
        // check is returned here, without the log line below.
        if (const auto r = co_await withTimeout(confirmClearedUnbounded(port, leftovers), kConfirmClearedLimitMs))
            co_return *r;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    appLog(QStringLiteral("[proxy-inspector] confirmSystemProxyCleared failed/timed out → not-confirmed: ") + error);
    co_return false;
}

// No value means that scutil gave no usable answer, which is different from a parsed state with no
// proxy in it.
QCoro::Task<std::optional<ScutilProxyState>> readScutilProxy()
{
    ProcessRequest request;
    request.program = QString::fromLatin1(kScutilPath);
    request.arguments = {QStringLiteral("--proxy")};
    request.timeoutMs = kProxyReadLimitMs;
    const ProcessResult r = co_await processRunner().run(std::move(request));
    if (r.timedOut || r.failedToStart) {
        const QString error = r.timedOut ? QStringLiteral("timed out after 3000 ms") : r.errorText;
        appLog(QStringLiteral("[proxy-inspector] scutil --proxy failed/timed out: ") + error);
        co_return std::nullopt;
    }
    if (r.exitCode != 0) {
        appLog(QStringLiteral("[proxy-inspector] scutil --proxy exited %1").arg(r.exitCode));
        co_return std::nullopt;
    }
    co_return parseMacProxyReadback(textOf(r));
}

QCoro::Task<std::optional<MacosApplyDetail>> classifyMacosApplyDetailed(qint64 port)
{
    const auto state = co_await readScutilProxy();
    if (!state) {
        appLog(QStringLiteral("[proxy-inspector] classifyMacosApplyDetailed: scutil unavailable (port=%1)").arg(port));
        co_return std::nullopt;
    }
    co_return MacosApplyDetail{classifyScutilForPort(*state, port), *state};
}

QCoro::Task<MacosConfirmReadback> confirmAppliedMacOS(qint64 port)
{
    MacosConfirmReadback readback;
    readback.port = port;
    readback.state = co_await readScutilProxy();
    readback.readAt = clock().localNow();
    // The verdict stays unset when the read failed, so callers can tell "could not look" from
    // "looked, and it is not ours".
    if (readback.state)
        readback.verdict = classifyScutilForPort(*readback.state, port);
    if (!readback.verdict)
        appLog(QStringLiteral("[proxy-inspector] confirmAppliedMacOS: scutil unavailable → not-confirmed (port=%1)")
                   .arg(port));
    else if (*readback.verdict != MacosApplyVerdict::applied)
        appLog(QStringLiteral("[proxy-inspector] confirmAppliedMacOS: not-confirmed (port=%1) ").arg(port) +
               describeProxyState(*readback.state));
    co_return readback;
}

QCoro::Task<bool> isOurProxyApplied(qint64 port)
{
    const MacosConfirmReadback r = co_await confirmAppliedMacOS(port);
    // An unset verdict compares unequal to applied, so a failed read gives false.
    co_return r.verdict == MacosApplyVerdict::applied;
}

QCoro::Task<SystemProxySnapshot> readSystemProxySnapshot()
{
    co_return co_await snapshotUnbounded();
}

// Never passes an exception from the read on to the caller. On a timeout the entries gathered so
// far are dropped and an empty snapshot is returned, not a partial one.
QCoro::Task<SystemProxySnapshot> readSystemProxySnapshotSafe()
{
    QString error = QStringLiteral("timeout");
    try {
        if (auto r = co_await withTimeout(snapshotUnbounded(), kSnapshotLimitMs))
            co_return std::move(*r);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("unknown error");
    }
    appLog(QStringLiteral("[proxy-conflict] inspector.read failed/timed out → empty: ") + error);
    co_return SystemProxySnapshot();
}

} // namespace bw
