/*
 * Turns each changed ProxyState into one settlement that writes or clears the macOS system proxy,
 * then reads the machine back to decide which flags to raise. The constructor's listener submits
 * states to the runner, whose callback settleSystemProxyMacos picks the start or the stop
 * settlement. Both work on a Core held by shared_ptr, so a settlement that outlives the manager
 * keeps its state and merely finds a null container. Core::wroteSystemProxy carries the memory of
 * a write from a start to the next stop or to the exit clear, which need it as evidence that the
 * proxy is ours.
 */
#include "system_proxy/system_proxy_manager.h"

#include "core/port_probe.h"
#include "models/records/app_log.h"
#include "models/state/derived_providers.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "system_proxy/elevated_clear.h"
#include "system_proxy/proxy_conflict_detector.h"
#include "system_proxy/handoff_record.h"
#include "system_proxy/proxy_owner.h"
#include "system_proxy/settlement_flags.h"
#include "system_proxy/system_proxy_plugin.h"
#include "system_proxy/unfinished_write.h"
#include "system_proxy/update_handoff_store.h"

#include <exception>
#include <functional>

namespace bw {

namespace {

using Core = SystemProxyManager::Core;

// Rethrows the stored exception to reach its type again, so callers can turn it into text after
// their own catch block has ended. Anything not derived from std::exception gets the fixed text.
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

// Flags change only while the manager is mounted.
void setFlag(Core &core, const StateProvider<bool> &flag, bool value)
{
    // dispose() nulls the container, so a settlement that ends later drops its flag changes here
    // instead of writing through a dead pointer.
    if (core.container)
        core.container->set(flag, value);
}

// The step is taken by value, so the coroutine frame owns the callable and its captures until the
// awaited task has finished.
QCoro::Task<bool> runPlatformProxyStep(QString label, qint64 port, std::function<QCoro::Task<bool>()> step)
{
    (void)label;
    (void)port;
    co_return co_await step();
}

// Reads the result fields the last write left on the plugin, so it must run after that write and
// before the next one. A write without failures logs nothing.
void logWriteSummary(const QString &label)
{
    const SystemProxyPlugin &plugin = systemProxyPlugin();
    if (plugin.failures.isEmpty())
        return;
    appLog(QStringLiteral("[proxy-write] macOS(") + label + QStringLiteral(") http_https_applied=") +
           boolText(plugin.httpHttpsApplied) + QStringLiteral(" socks_applied=") + boolText(plugin.socksApplied) +
           QStringLiteral(" failures=[") + plugin.failures.join(QStringLiteral(", ")) + QLatin1Char(']'));
}

QDateTime utcNow()
{
    return QDateTime::fromMSecsSinceEpoch(clock().nowMs(), Qt::UTC);
}

// Both halves must hold, because a verdict about another port says nothing here: an occupied 7890
// does not stop a start on 7891.
bool occupiedBeforeBind(qint64 port)
{
    const PortProbe &probe = portProbe();
    return probe.verdict() == true && probe.observedPort() == port;
}

// Writes the proxy, waits, reads it back, and repeats that once if the readback does not confirm
// it. The readback, not the tools' exit codes, decides whether the start counts as applied.
QCoro::Task<void> settleStart(std::shared_ptr<Core> core, ProxyState state)
{
    const qint64 port = state.port;
    const QStringList bypass = withDefaultBypassDomains(state.bassDomain);
    // Clears what an earlier settlement reported before anything is judged anew. The early return
    // below relies on this, since it sets no flag itself.
    for (const auto *flag : {&systemProxyUnconfirmedProvider, &systemProxyNeedsElevationProvider,
                             &systemProxyClearNeedsElevationProvider, &systemProxyElevatedUnconfirmedProvider,
                             &systemProxyShadowedProvider})
        setFlag(*core, *flag, false);

    if (occupiedBeforeBind(port)) {
        // Another program holds the port: pointing the machine at it would
        // hand every connection to a stranger.
        appLog(QStringLiteral("[proxy] G1: skip system-proxy write — port %1 was occupied before our core bound it "
                              "(owner unconfirmed, TD-042); surfacing conflict banner. ")
                   .arg(port) +
               describeG1Evidence());
        // This path leaves before wroteSystemProxy is set, so a skipped write does not make a
        // later stop believe the proxy is ours. A true left by an earlier write stays.
        portProbe().markG1WriteSkipped(int(port));
        recordG1Skip(port);
        proxyConflictScanHook().startScan(QStringLiteral("dashboard"));
        co_return;
    }

    // Set before the first await of the write: a write that fails halfway, or an exit that arrives
    // during it, must already count as ours so that it gets cleared.
    core->wroteSystemProxy = true;
    const int portArg = int(port);
    const auto write = [portArg, bypass] { return systemProxyPlugin().applySystemProxyDirect(portArg, bypass); };
    const bool rootOk = co_await setProxyViaRootCore(bypass, port);
    // Stays true when the root route wrote, since the plugin then has no result to report.
    bool wrote = true;
    if (!rootOk) {
        wrote = co_await runPlatformProxyStep(QStringLiteral("startProxy"), port, write);
        logWriteSummary(QStringLiteral("initial"));
    }
    // The pause lets the new settings take effect before they are read; reading at once could
    // judge the old state.
    co_await clock().sleep(kReadbackPauseMs);
    MacosConfirmReadback readback = co_await confirmAppliedMacOS(port);
    bool confirmed = readback.verdict == MacosApplyVerdict::applied;

    // The retry takes the same route as the first attempt. Its own result is dropped because the
    // second readback decides, so `wrote` still describes the first attempt in the logs below.
    if (!confirmed) {
        if (rootOk) {
            (void)co_await setProxyViaRootCore(bypass, port);
        } else {
            (void)co_await runPlatformProxyStep(QStringLiteral("startProxy(retry)"), port, write);
            logWriteSummary(QStringLiteral("retry"));
        }
        co_await clock().sleep(kReadbackPauseMs);
        readback = co_await confirmAppliedMacOS(port);
        confirmed = readback.verdict == MacosApplyVerdict::applied;
    }

    // An unsuccessful write with a confirmed readback is no contradiction: the plugin answers
    // false as soon as one service fails, while the readback looks at the proxy in effect.
    if (!confirmed)
        appLog(QStringLiteral("[proxy] macOS startProxy not confirmed applied after retry (port=%1 systemProxy=%2 "
                              "ok=%3 bypass=%4)")
                   .arg(port)
                   .arg(boolText(state.systemProxy), boolText(wrote))
                   .arg(bypass.size()),
               LogLevel::warning);
    else if (!wrote)
        appLog(QStringLiteral("[proxy] macOS startProxy: plugin reported failure but scutil confirms effective proxy "
                              "applied (port=%1) — treating as success")
                   .arg(port));

    // setNeedsAdmin describes the plugin's latest write, here the retry. It counts only if the
    // plugin did the writing and the proxy is not in place, so a confirmed start never asks for
    // elevation.
    const bool needsElevation = (confirmed || rootOk) ? false : systemProxyPlugin().setNeedsAdmin;
    setFlag(*core, systemProxyUnconfirmedProvider, !confirmed);
    setFlag(*core, systemProxyNeedsElevationProvider, needsElevation);
    setFlag(*core, systemProxyClearNeedsElevationProvider, false);
    setFlag(*core, systemProxyElevatedUnconfirmedProvider, false);
    if (needsElevation)
        appLog(QStringLiteral("[proxy-write] macOS set requires admin (exit 14) — offering in-app elevated re-apply "
                              "(port=%1)")
                   .arg(port),
               LogLevel::warning);

    // Looks for an automatic proxy configuration only when a missing admin right does not already
    // explain the failure. When this is skipped, detail stays empty and the shadowed flag keeps
    // the false set at the top.
    std::optional<MacosApplyDetail> detail;
    if (!confirmed && !needsElevation) {
        detail = co_await classifyMacosApplyDetailed(port);
        const bool shadowed = detail && detail->verdict == MacosApplyVerdict::shadowedByAutoConfig;
        setFlag(*core, systemProxyShadowedProvider, shadowed);
        if (shadowed)
            appLog(QStringLiteral("[proxy-write] macOS not confirmed — shadowed by auto-proxy (PAC/WPAD); guiding "
                                  "user to disable auto-config (port=%1)")
                       .arg(port),
                   LogLevel::warning);
    }
    recordMacosConfirm(confirmed, readback, needsElevation, port, detail);
}

// Runs for every state that does not want the proxy, so also while the core is running with
// systemProxy switched off. It first asks whether the proxy can be ours, then clears, and reads
// back only for a real stop.
QCoro::Task<void> settleStop(std::shared_ptr<Core> core, ProxyState state)
{
    const qint64 port = state.port;
    const OurProxyEvidence evidence = co_await ourSystemProxyEvidence(port, core->wroteSystemProxy);
    if (!evidence.any()) {
        // Nothing says the proxy now set is ours: it belongs to the user,
        // their organisation or another program, and stays.
        appLog(QStringLiteral("[proxy] stop: no system proxy of ours to clear (") + evidence.toString() +
               QStringLiteral(" port=%1 isStart=%2 systemProxy=%3)")
                   .arg(port)
                   .arg(boolText(state.isStart), boolText(state.systemProxy)));
        core->wroteSystemProxy = false;
        setFlag(*core, systemProxyUnconfirmedProvider, false);
        setFlag(*core, systemProxyNeedsElevationProvider, false);
        setFlag(*core, systemProxyClearNeedsElevationProvider, false);
        co_return;
    }

    bool rootCleared = false;
    if (state.systemProxy || core->wroteSystemProxy)
        rootCleared = co_await clearProxyViaRootCore(port);
    // Stays true when the root route has cleared, because the plugin's clear is then not run.
    bool stopOk = true;
    if (!rootCleared)
        stopOk = co_await runPlatformProxyStep(QStringLiteral("stopProxy"), port, [port] { return clearAllSystemProxies(port); });
    // Forgotten even if the clear failed. A later stop then has to recognise our proxy by the
    // stored marker or by the loopback address at our port.
    core->wroteSystemProxy = false;

    // Here the clear's own result is enough and no readback follows. For example isStart=true with
    // systemProxy=false ends here with unconfirmed = !stopOk, while isStart=false with
    // systemProxy=true goes on to the readback.
    if (state.isStart || !state.systemProxy) {
        if (!stopOk)
            appLog(QStringLiteral("[proxy] stopProxy failed — native apply incomplete (write or refresh); system proxy "
                                  "may still be set (isStart=%1 systemProxy=%2 port=%3 relevant=true)")
                       .arg(boolText(state.isStart), boolText(state.systemProxy))
                       .arg(port),
                   LogLevel::warning);
        setFlag(*core, systemProxyUnconfirmedProvider, !stopOk);
        co_return;
    }

    // As in a start, the system's answer outranks the tools': a failed clear that reads back as
    // cleared raises no flag.
    const bool cleared = co_await confirmSystemProxyCleared(port);
    if (!cleared)
        appLog(QStringLiteral("[proxy] macOS stopProxy: system proxy NOT confirmed cleared (stopOk=%1 isStart=%2 "
                              "systemProxy=%3 port=%4) — may still be set")
                   .arg(boolText(stopOk), boolText(state.isStart), boolText(state.systemProxy))
                   .arg(port),
               LogLevel::warning);
    else if (!stopOk)
        appLog(QStringLiteral("[proxy] macOS stopProxy: plugin reported failure but OS confirms cleared (port=%1)")
                   .arg(port));
    setFlag(*core, systemProxyUnconfirmedProvider, !cleared);
    const bool needsAdmin = rootCleared ? false : systemProxyPlugin().clearNeedsAdmin;
    // An elevated clear is offered only when the clear was refused for lack of rights and our
    // proxy is still in effect. The extra read is made only when the first two conditions leave
    // the question open.
    bool stillOurs = false;
    if (!cleared && needsAdmin)
        stillOurs = co_await isOurProxyApplied(port);
    // Both results are stored, so a stop that leaves nothing behind also takes back the offer made
    // by an earlier one.
    setFlag(*core, systemProxyClearNeedsElevationProvider, stillOurs);
    if (core->container)
        setMacosSystemProxyResidual(stillOurs);
    setFlag(*core, systemProxyNeedsElevationProvider, false);
    if (stillOurs)
        appLog(QStringLiteral("[proxy-write] macOS clear requires admin (exit 14) and our proxy still applied "
                              "(port=%1) — offering in-app elevated clear")
                   .arg(port),
               LogLevel::warning);
}

} // namespace

// The order matters: unfinished writes are handed back, running tools are ended, and only then is
// ownership judged and the proxy cleared.
QCoro::Task<void> SystemProxyManager::clearForExit()
{
    // A copy of the pointer keeps Core alive across the awaits, and nothing after this line uses
    // `this`.
    const std::shared_ptr<Core> core = m_core;
    // Port 0 stands for an unmounted manager. The evidence check then does not read the services,
    // and the clear below falls back to ourProxyPort().
    const qint64 port = core->container ? core->container->read(proxyStateProvider).port : 0;
    // A write still running would land after the clear and leave the system
    // pointing at a core that is gone: it ends first, and counts as ours; so
    // does a killed run's write that the start is still handing back.
    co_await handBackUnfinishedWrite();
    const bool wasWriting = co_await endSystemProxyWrites(kExitWriteEndMs);
    // A write that was just cut short counts as ours whatever wroteSystemProxy says, since it may
    // have changed some services already.
    const OurProxyEvidence evidence = co_await ourSystemProxyEvidence(port, core->wroteSystemProxy || wasWriting);
    if (!evidence.any()) {
        appLog(QStringLiteral("[exit] no system proxy of ours to clear (") + evidence.toString() +
               QStringLiteral(" port=%1)").arg(port));
        co_return;
    }
    (void)co_await clearAllSystemProxies(port > 0 ? port : ourProxyPort());
    core->wroteSystemProxy = false;
}

// An installed hook wins over the detector's. The fallback argument is evaluated either way, so
// the detector is reached even when a hook is installed.
ProxyConflictScanHook &proxyConflictScanHook()
{
    return installedProxyConflictScanHook().currentOr(proxyConflictDetector().scanHook());
}

bool isRootCoreProxyAvailable()
{
    return false;
}

QCoro::Task<bool> setProxyViaRootCore(QStringList bypass, qint64 port)
{
    (void)bypass;
    (void)port;
    if (!isRootCoreProxyAvailable())
        co_return false;
    co_return false;
}

QCoro::Task<bool> clearProxyViaRootCore(qint64 port)
{
    (void)port;
    if (!isRootCoreProxyAvailable())
        co_return false;
    co_return false;
}

QString OurProxyEvidence::toString() const
{
    return QStringLiteral("wroteSystemProxy=") + boolText(wroteSystemProxy) + QStringLiteral(" marker=") +
           boolText(markerStored) + QStringLiteral(" loopbackAtPort=") + boolText(loopbackAtPort);
}

// Gathers the cheap facts first and stops once one of them holds. A false loopbackAtPort therefore
// means either that no service matched or that the services were not read.
QCoro::Task<OurProxyEvidence> ourSystemProxyEvidence(qint64 port, bool wroteSystemProxy)
{
    OurProxyEvidence evidence;
    evidence.wroteSystemProxy = wroteSystemProxy;
    evidence.markerStored = readProxyOwnerMarker().has_value();
    // Without a valid port there is nothing to compare the services with, so only the first two
    // facts can speak.
    if (evidence.any() || port < 1)
        co_return evidence;
    const SystemProxySnapshot snapshot = co_await readSystemProxySnapshotSafe();
    for (const ServiceProxySetting &setting : snapshot.settings)
        if (isLoopbackHost(setting.host) && setting.port == port)
            evidence.loopbackAtPort = true;
    co_return evidence;
}

// Catches everything because settleStart builds its log line from this before it marks and
// journals the skip; a throw here would lose both.
QString describeG1Evidence()
{
    try {
        const PortProbe &probe = portProbe();
        const auto &o = probe.lastObservation();
        if (!o)
            return QStringLiteral("evidence=absent(no observation snapshot in this process)");
        const qint64 ageMs = clock().nowMs() - o->observedAt.toMSecsSinceEpoch();
        // obsCurrent is false when the probe has moved on to a later generation, so the evidence
        // quoted belongs to an older observation.
        return QStringLiteral("evidence obs=%1 obsPort=%2 ageMs=%3 obsCurrent=%4 initial=[%5] confirm=[%6]")
            .arg(o->id)
            .arg(o->port)
            .arg(ageMs)
            .arg(boolText(o->id == probe.generation()), o->initial.toString(),
                 o->confirm ? o->confirm->toString() : QString());
    } catch (...) {
        return QStringLiteral("evidence=unavailable(") + errorText(std::current_exception()) + QLatin1Char(')');
    }
}

// Cross-checks its arguments before journaling: the port and verdict passed in must agree with the
// readback they were drawn from. An entry that contradicts itself is dropped with a log line.
void recordMacosConfirm(bool confirmed, const MacosConfirmReadback &readback, bool needsElevation, qint64 port,
                        const std::optional<MacosApplyDetail> &shadowDetail)
{
    QString error;
    try {
        MacosUpdateHandoffStore &store = macosUpdateHandoffStore();
        store.ensureLoaded();
        const bool applied = readback.verdict == MacosApplyVerdict::applied;
        if (readback.port != port) {
            error = QStringLiteral("confirm port mismatch: settlement=%1 readback=%2").arg(port).arg(readback.port);
        } else if (confirmed != applied) {
            error = QStringLiteral("confirm verdict mismatch: caller=%1 readback=%2")
                        .arg(boolText(confirmed), boolText(applied));
        } else {
            const QDateTime now = utcNow();
            // Must stay the same condition under which settleStart calls
            // classifyMacosApplyDetailed, or the journal would report a check that did not happen.
            // A check that ran but gave no detail goes through readbackVerdictFor as an empty
            // verdict.
            const bool shadowRan = !confirmed && !needsElevation;
            const MacosProxyReadback shadow =
                shadowRan ? readbackVerdictFor(shadowDetail ? std::optional(shadowDetail->verdict) : std::nullopt)
                          : MacosProxyReadback::notRun;
            auto settlement = makeMacosConfirmSettlement(
                newSettlementId(clock().nowUs()), now, port, buildSettlementObservation(),
                readbackVerdictFor(readback.verdict), readback.readAt, confirmed, needsElevation, shadow,
                shadowRan ? std::optional(now) : std::nullopt);
            if (settlement) {
                store.recordProxySettlement(*settlement);
                return;
            }
            error = settlement.error().argument + QStringLiteral(": ") + settlement.error().message;
        }
    } catch (...) {
        error = errorText(std::current_exception());
    }
    // Reached only with an error text, since a stored settlement has already returned.
    logUpdateHandoff(QStringLiteral("recordMacosConfirm dropped: ") + error + QLatin1Char('\n'));
}

// Failures end here, so that settleStart still goes on to start the conflict scan.
void recordG1Skip(qint64 port)
{
    try {
        MacosUpdateHandoffStore &store = macosUpdateHandoffStore();
        store.ensureLoaded();
        store.recordProxySettlement(
            makeG1SkipSettlement(newSettlementId(clock().nowUs()), utcNow(), port, buildSettlementObservation()));
    } catch (...) {
        logUpdateHandoff(QStringLiteral("recordG1Skip dropped: ") + errorText(std::current_exception()) +
                         QLatin1Char('\n'));
    }
}

QCoro::Task<void> settleSystemProxyMacos(std::shared_ptr<Core> core, ProxyState state)
{
    // The first settlement of a start judges what the services hold: a write
    // of a killed run that is still under way would change that afterwards.
    co_await handBackUnfinishedWrite();
    if (state.isStart && state.systemProxy)
        co_await settleStart(std::move(core), std::move(state));
    else
        co_await settleStop(std::move(core), std::move(state));
}

// The runner's callback captures the shared Core and not `this`, which lets a running settlement
// finish after the manager is gone. It also means m_core must stay declared before m_runner. An
// exception ends only its own settlement and is logged.
SystemProxyManager::SystemProxyManager(ProviderContainer &container)
    : m_core(std::make_shared<Core>(Core{&container, false})),
      m_runner([core = m_core](ProxyState state) { return settleSystemProxyMacos(core, std::move(state)); },
               [](std::exception_ptr e) {
                   appLog(QStringLiteral("[proxy] apply failed (fail-open): ") + errorText(e), LogLevel::warning);
               })
{
    m_subscription = container.listen(
        proxyStateProvider,
        [this](const ProxyState &, const ProxyState &next) {
            // m_previous is empty at first and an empty optional equals no state, so the immediate
            // first call is submitted. Later notifications with an unchanged state are dropped.
            if (m_previous == next)
                return;
            m_previous = next;
            m_runner.submit(next);
        },
        ListenOptions{.fireImmediately = true});
}

SystemProxyManager::~SystemProxyManager()
{
    dispose();
}

// Cancelling the subscription first keeps new states from reaching the runner; the container goes
// last and turns setFlag into a no-op. The destructor calls this again after an explicit
// dispose(), so each step has to bear a second run.
void SystemProxyManager::dispose()
{
    m_subscription.cancel();
    m_runner.dispose();
    m_core->container = nullptr;
}

} // namespace bw
