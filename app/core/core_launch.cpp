/*
 * Starts the core, either through a helper or as a child process, waits for it to connect back to
 * the listening link, and takes it down again. connectCore drives this for the application: it
 * runs preloadCore, which leads to startCore, and turns the outcome into a status write. Launch
 * attempts are told apart by m_launchGeneration, which startCore and shutdownCore both raise; an
 * attempt that resumes from a wait with an older number ends in StaleLaunch instead of touching
 * what a newer one set up. Processes given up by terminate() stay in m_retired until they are
 * gone, so killLingeringCores can wait for them and force them to end.
 */
#include "core/core_launch.h"

#include "core/core_ipc_client.h"
#include "core/core_link.h"
#include "core/helper_client.h"
#include "models/records/app_exception.h"
#include "models/records/app_log.h"
#include "models/state/app_state_providers.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/preferences.h"
#include "platform/state/provider_container.h"
#include "platform/with_timeout.h"

#include <algorithm>

#include <QDir>
#include <QProcess>
#include <QStringDecoder>

namespace bw {

namespace {

// Lines of the stale and superseded paths: a failing log call must not turn
// an abort into an error.
void guardedWarn(const QString &line) noexcept
{
    // Being noexcept, an exception that escaped here would end the process, so whatever warn()
    // throws is swallowed.
    try {
        warn(line);
    } catch (...) {
    }
}

QString errorText(const std::exception &e)
{
    return exceptionText(e);
}

// Attempt 4 seen while the counter stands at 6 gives "(gen=4 cur=6)".
QString genPair(qint64 g, qint64 current)
{
    return QStringLiteral("(gen=") + QString::number(g) + QStringLiteral(" cur=") + QString::number(current) +
           QLatin1Char(')');
}

// The preload and a 300 ms delay side by side. A plain function, not a
// lambda: a connect that overran keeps running after its caller returned.
QCoro::Task<> preloadAtLeast300Ms(CoreLauncher &launcher)
{
    // A QCoro task runs as soon as it is created, so the preload is already under way while the
    // delay passes. A preload of 120 ms thus ends at about 300 ms, one of 2 s at about 2 s. A
    // failed preload shows its exception at the second await, so after the delay too. The launcher
    // is held by reference and must outlive an overrun.
    auto preload = launcher.preloadCore();
    co_await clock().sleep(300);
    co_await std::move(preload);
}

} // namespace

CoreLauncher::CoreLauncher(CoreIpcClient &client, HelperClient *helper, QObject *parent)
    : QObject(parent), m_client(client), m_helper(helper)
{
}

// The member is cleared before the process is handed over. The core is asked to end but not waited
// for here.
CoreLauncher::~CoreLauncher()
{
    if (m_coreProcess)
        terminate(std::exchange(m_coreProcess, nullptr));
}

// A core started by the helper has no QProcess here and yields nothing, as does a process that has
// ended, whose id reads 0.
std::optional<qint64> CoreLauncher::corePid() const
{
    if (!m_coreProcess || m_coreProcess->processId() <= 0)
        return std::nullopt;
    return m_coreProcess->processId();
}

// Called right before a step that would launch something; it throws StaleLaunch when another
// startCore or shutdownCore has raised the counter since g was taken.
void CoreLauncher::guardLaunchCurrent(qint64 g, const QString &where) const
{
    if (g == m_launchGeneration)
        return;
    guardedWarn(QStringLiteral("[core-start] stale attempt ") + genPair(g, m_launchGeneration) +
                QStringLiteral(" at ") + where +
                QStringLiteral(" — throw StaleLaunch (sending now would let the helper read us as a newer "
                               "generation and replace the live core)"));
    throw StaleLaunch(g, m_launchGeneration);
}

// Takes over the process, running or not; null is ignored. The caller clears m_coreProcess itself.
void CoreLauncher::terminate(QProcess *process)
{
    if (!process)
        return;
    // The default termination request only; the process object goes once the
    // core has ended, so its exit is reaped.
    process->disconnect(this);
    // Without this, destroying the launcher would destroy its child object, and the QProcess
    // destructor kills a process that still runs. The output handlers are bound to the process
    // itself, so they go on draining the pipes until it ends.
    process->setParent(nullptr);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // Entries whose process object has been deleted read as null and are dropped here, which keeps
    // the list from growing over many restarts.
    std::erase_if(m_retired, [](const QPointer<QProcess> &p) { return p.isNull(); });
    m_retired.emplace_back(process);
    process->terminate();
}

// Covers the current process and the retired ones; a helper-started core is not seen.
bool CoreLauncher::hasLingeringCore() const
{
    if (m_coreProcess && m_coreProcess->state() != QProcess::NotRunning)
        return true;
    return std::any_of(m_retired.begin(), m_retired.end(),
                       [](const QPointer<QProcess> &p) { return p && p->state() != QProcess::NotRunning; });
}

namespace {

// Completes once none of the processes runs any more, or after ms.
QCoro::Task<bool> waitAllEnded(std::vector<QPointer<QProcess>> processes, qint64 ms)
{
    // Refers to the list held in this coroutine's frame, and the slots below carry copies of it.
    // They must therefore be disconnected before the coroutine returns.
    auto running = [&processes] {
        return std::any_of(processes.begin(), processes.end(),
                           [](const QPointer<QProcess> &p) { return p && p->state() != QProcess::NotRunning; });
    };
    if (!running())
        co_return true;
    OneShot<bool> ended;
    std::vector<QMetaObject::Connection> connections;
    for (const QPointer<QProcess> &p : processes) {
        if (!p)
            continue;
        auto check = [ended, running]() mutable {
            if (!running())
                ended.complete(true);
        };
        // Both signals are needed: a process object may be deleted without this wait seeing
        // finished, and by the time destroyed is emitted its QPointer is already null, so it
        // counts as ended.
        connections.push_back(QObject::connect(p, &QProcess::finished, p, check));
        connections.push_back(QObject::connect(p, &QObject::destroyed, p, check));
    }
    const std::optional<bool> inTime = co_await ended.wait(ms);
    for (const QMetaObject::Connection &c : connections)
        QObject::disconnect(c);
    // Looks once more, so that processes which ended just as the time ran out still count as
    // ended.
    co_return inTime.has_value() || !running();
}

} // namespace

// Gives the cores graceMs to end by themselves, kills those left, and waits up to graceMs again:
// with 2000 the call may take about 4 s. The result counts the kill requests made, 0 when all
// ended in time.
QCoro::Task<int> CoreLauncher::killLingeringCores(qint64 graceMs)
{
    // Works on a copy, since m_retired may change while this waits. A core started in the meantime
    // is not in it and is left alone.
    std::vector<QPointer<QProcess>> processes = m_retired;
    if (m_coreProcess)
        processes.emplace_back(m_coreProcess);
    if (co_await waitAllEnded(processes, graceMs))
        co_return 0;
    int killed = 0;
    for (const QPointer<QProcess> &p : processes) {
        if (!p || p->state() == QProcess::NotRunning)
            continue;
        warn(QStringLiteral("[core-shutdown] core pid=") + QString::number(p->processId()) +
             QStringLiteral(" still running after its shutdown — SIGKILL"));
        p->kill();
        ++killed;
    }
    co_await waitAllEnded(processes, graceMs);
    co_return killed;
}

// Tries the helper first when its lane is available, then a direct child process. Returns once the
// core has connected; every failure is an exception, StaleLaunch when a newer start or shutdown
// took over.
QCoro::Task<> CoreLauncher::startCore()
{
    CoreLink &link = m_client.link();
    // A link whose core has gone is reset too: until it is, the new core's
    // connection would be refused and the wait below would end at once.
    if (m_coreProcess || (link.isConnected() && !link.hasOpenConnection()))
        co_await shutdownCore(false);
    // Taken after shutdownCore, which raises the counter as well; taken earlier, the attempt would
    // make itself stale. From 4, a restart goes to 5 in shutdownCore and to 6 here.
    const qint64 g = ++m_launchGeneration;

    if (!co_await link.waitListening(kListenWaitMs))
        throw CoreConnectTimeout("[core-start] the core socket is not listening");
    const QString argument = link.socketPath();

    if (m_helper && m_helperLaneAvailable && m_helperLaneAvailable()) {
        // A helper-started core is not our child, so its id is not known here.
        link.setExpectedPeerPid(std::nullopt);
        // The probe receives the generation check as a callback, so a superseded attempt can be
        // stopped by an exception from inside it.
        const HelperLaneOutcome outcome = co_await m_helper->probeHelperLane(
            [this, g](const QString &where) { guardLaunchCurrent(g, where); }, argument);
        // A blocked slot ends the attempt instead of falling through to the direct start;
        // connectCore decides whether it is retried. An outcome that is neither blocked nor
        // started goes on to the direct start.
        if (outcome == HelperLaneOutcome::blocked)
            throw HelperSlotNotFree();
        if (outcome == HelperLaneOutcome::started) {
            appLog(QStringLiteral("[core-start] helper accepted, waiting for core to connect back to server socket "
                                  "(≤15s)"));
            if (co_await link.waitConnected(kHelperConnectBackMs)) {
                appLog(QStringLiteral("[core-start] core connected back via helper"));
                co_return;
            }
            // Must come before the helper is told to stop its child: by now that child may belong
            // to the newer attempt.
            if (g != m_launchGeneration) {
                guardedWarn(QStringLiteral("[core-start] stale attempt ") + genPair(g, m_launchGeneration) +
                            QStringLiteral(" 15s-timeout fired after being superseded — throw StaleLaunch (no "
                                           "clobber, no fake-connected)"));
                throw StaleLaunch(g, m_launchGeneration);
            }
            warn(QStringLiteral("[core-start] helper-started core did NOT connect back within 15s — asking helper to "
                                "stop child, then falling back to direct Process.start"));
            co_await m_helper->stopHelperChildForFallback();
        }
    }

    // Checked again because the probe and the stop request above both suspend, and the counter may
    // have moved meanwhile.
    if (g != m_launchGeneration) {
        guardedWarn(QStringLiteral("[core-start] stale attempt ") + genPair(g, m_launchGeneration) +
                    QStringLiteral(" superseded before Process.start fallback — throw StaleLaunch (no orphan core, "
                                   "no fake-connected)"));
        throw StaleLaunch(g, m_launchGeneration);
    }
    // Assigned only on success: when the direct start throws, the member keeps its value.
    m_coreProcess = co_await directProcessStart(g, argument);

    if (co_await link.waitConnected(kConnectBackMs))
        co_return;
    // On this time-out the started process stays in m_coreProcess; the shutdownCore(false) in
    // connectCore's error path is what retires it.
    const CoreConnectTimeout timeout("core did not connect back within 30 s");
    if (g == m_launchGeneration) {
        warn(QStringLiteral("[core-start] Process.start core did NOT connect within 30s — propagating failure to "
                            "_connectCore (no fake-ready): ") +
             errorText(timeout));
        throw timeout;
    }
    guardedWarn(QStringLiteral("[core-start] stale Process.start wait timed out after superseded ") +
                genPair(g, m_launchGeneration) + QStringLiteral(" — throw StaleLaunch: ") + errorText(timeout));
    throw StaleLaunch(g, m_launchGeneration);
}

// Returns a running process whose parent is the launcher, and which the caller must store. A
// failed start, or one without readable output, throws std::runtime_error after giving the process
// up.
QCoro::Task<QProcess *> CoreLauncher::directProcessStart(qint64 g, QString argument)
{
    guardLaunchCurrent(g, QStringLiteral("direct Process.start"));
    const QString program = coreExecutablePath();

    auto *process = new QProcess(this);
    process->setProgram(program);
    process->setArguments({argument});
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // The output is read and thrown away; left unread, it would pile up in the QProcess buffer for
    // as long as the core runs.
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [process] { process->readAllStandardOutput(); });
    // One decoder lives as long as the handler because it keeps state between chunks: when the two
    // bytes of "é" arrive in separate reads, the first read yields no text and the second the
    // whole letter.
    auto decoder = std::make_shared<QStringDecoder>(QStringDecoder::Utf8);
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process, decoder] {
        const QString chunk = (*decoder)(process->readAllStandardError());
        if (!chunk.isEmpty())
            appLog(chunk, LogLevel::warning);
    });

    OneShot<bool> started;
    QObject::connect(process, &QProcess::started, process, [started]() mutable { started.complete(true); });
    // Only FailedToStart settles the wait; other errors, such as a later crash, say nothing about
    // whether the start worked.
    QObject::connect(process, &QProcess::errorOccurred, process, [started](QProcess::ProcessError error) mutable {
        if (error == QProcess::FailedToStart)
            started.complete(false);
    });
    // Until the new core's process id is known, any process of our own user
    // may connect; the id then narrows it to this core.
    m_client.link().setExpectedPeerPid(std::nullopt);
    // The handlers are connected before this, since a failure can be signalled from within
    // start().
    process->start();
    const std::optional<bool> ok = co_await started.wait(-1);
    if (!ok || !*ok) {
        // The error text is read before the process object is given up.
        const std::string error = (program + QStringLiteral(": ") + process->errorString()).toStdString();
        process->disconnect();
        process->deleteLater();
        throw std::runtime_error(error);
    }
    // The process is running by now, so it goes through terminate() and is reaped, rather than
    // being deleted on the spot.
    if (!process->isReadable()) {
        terminate(process);
        throw std::runtime_error("stdio is not connected");
    }
    m_client.link().setExpectedPeerPid(process->processId());
    co_return process;
}

// Raising the counter first makes a startCore still waiting find itself superseded. With wait set,
// the result is that of waiting for the old connection to close; otherwise it is true at once,
// even though the process may still be running, which hasLingeringCore tells.
QCoro::Task<bool> CoreLauncher::shutdownCore(bool wait)
{
    const qint64 g = ++m_launchGeneration;
    QProcess *const p = m_coreProcess;
    CoreLink &link = m_client.link();

    if (!link.isConnected()) {
        if (m_coreProcess == p)
            m_coreProcess = nullptr;
        terminate(p);
        co_return true;
    }

    // A connection that has closed already is retired as it stands: its close
    // was told before and will not be told again.
    std::optional<QCoro::Task<bool>> retiredClose;
    // The token and the wait must be set up before resetConnection, which retires the connection
    // they refer to. The wait task starts running as it is created, so it is in place when the
    // close comes.
    const std::optional<CoreConnectionToken> token = link.connectionToken();
    if (wait && g == m_launchGeneration && token && link.hasOpenConnection())
        retiredClose.emplace(m_client.waitForRetiredClose(*token, -1));

    link.resetConnection();

    if (g == m_launchGeneration)
        m_client.failPendingRequests();
    else
        guardedWarn(QStringLiteral("[core-shutdown] healthy-path late resume superseded (gen ") + QString::number(g) +
                    QStringLiteral(" → ") + QString::number(m_launchGeneration) +
                    QStringLiteral(") — skipping global teardown side effects (new owner owns them)"));

    if (m_coreProcess == p)
        m_coreProcess = nullptr;
    // p is null for a helper-started core; then only its connection is dropped here.
    terminate(p);

    if (wait && retiredClose)
        co_return co_await std::move(*retiredClose);
    co_return true;
}

// Success carries no text and failure arrives as an exception. Waiting for the socket first means
// that a link which does not listen leaves a running core untouched, since startCore may shut it
// down.
QCoro::Task<QString> CoreLauncher::preloadCore()
{
    if (!co_await m_client.link().waitListening(kListenWaitMs))
        throw CoreConnectTimeout("[core-start] the core socket is not listening");
    co_await startCore();
    co_return QString();
}

// Returns connected or disconnected together with the matching status write, or stale without one,
// leaving the status to the newer owner. An error reaches the caller only for a coordinator whose
// helper slot is not free.
QCoro::Task<priv::ConnectCoreResult> connectCore(CoreLauncher &launcher, ProviderContainer &container,
                                                 bool isCoordinatorCaller,
                                                 std::function<std::optional<bool>()> isCurrent)
{
    // No callback, or a callback without an answer, counts as current; only an explicit false
    // means superseded. It is asked again after each wait, before anything shared is changed.
    auto current = [&isCurrent] {
        if (!isCurrent)
            return true;
        const std::optional<bool> answer = isCurrent();
        return !answer || *answer;
    };

    if (!current()) {
        guardedWarn(QStringLiteral("[connect-core] owner already superseded at entry — skip connecting state and "
                                   "preload"));
        co_return priv::ConnectCoreResult::stale;
    }
    appLog(QStringLiteral("[connect-core] enter"));
    container.set(coreStatusProvider, CoreStatus::connecting);

    // The exception is kept rather than handled in place, because co_await is not allowed inside a
    // catch block and the cleanup below has to wait.
    std::exception_ptr failure;
    // A 15 s helper wait followed by a 30 s direct one would come to 45 s, so the 33 s limit can
    // strike first. The preload then keeps running, and the shutdownCore(false) below raises the
    // generation, which turns its own later time-out into StaleLaunch.
    try {
        // A connect never reports in under 300 ms, so the status a screen
        // shows does not flicker.
        if (!co_await withTimeout(preloadAtLeast300Ms(launcher), 33000))
            throw CoreConnectTimeout("connect exceeded 33 s");
    } catch (...) {
        failure = std::current_exception();
    }

    if (!failure) {
        if (!current()) {
            guardedWarn(QStringLiteral("[connect-core] preload returned after owner superseded — ignore result (no "
                                       "connected/disconnected write, no stale notifier)"));
            co_return priv::ConnectCoreResult::stale;
        }
        container.set(coreStatusProvider, CoreStatus::connected);
        appLog(QStringLiteral("[connect-core] connected"));
        co_return priv::ConnectCoreResult::connected;
    }

    // Rethrown only to sort it by type. A stale launch must not reach the shutdown below, which
    // would reset the link and retire the process of the newer attempt.
    try {
        std::rethrow_exception(failure);
    } catch (const StaleLaunch &stale) {
        guardedWarn(QStringLiteral("[connect-core] stale launch superseded (") + stale.toString() +
                    QStringLiteral(") — abort: no shutdown, no state write"));
        co_return priv::ConnectCoreResult::stale;
    } catch (const HelperSlotNotFree &error) {
        if (!current()) {
            guardedWarn(QStringLiteral("[connect-core] helper slot not free after superseded (") + errorText(error) +
                        QStringLiteral(") — abort leaked (return stale, no retry)"));
            co_return priv::ConnectCoreResult::stale;
        }
        // The coordinator gets the exception with the status still at connecting, so its retry
        // goes on from there; other callers get a plain disconnected.
        if (isCoordinatorCaller) {
            warn(QStringLiteral("[connect-core] helper slot not free — rethrow for coordinator bounded retry (never a "
                                "direct launch): ") +
                 errorText(error));
            throw;
        }
        warn(QStringLiteral("[connect-core] helper slot not free on non-coordinator caller — disconnected "
                            "(restartCore recovery handles, not sticky): ") +
             errorText(error));
        container.set(coreStatusProvider, CoreStatus::disconnected);
        co_return priv::ConnectCoreResult::disconnected;
    } catch (...) {
        failure = std::current_exception();
    }

    const QString message = exceptionText(failure);
    // Asked before the shutdown, because shutdownCore acts on whatever link and process are
    // current, not on those of this attempt.
    if (!current()) {
        guardedWarn(QStringLiteral("[connect-core] error after superseded (") + message +
                    QStringLiteral(") — abort leaked runner: no shutdown, no disconnected write"));
        co_return priv::ConnectCoreResult::stale;
    }
    // C++ exceptions carry no stack; the line keeps its shape with an empty one.
    warn(QStringLiteral("_connectCore error: ") + message + QStringLiteral(", "));
    // A cleanup that fails with a std::exception is logged and passed over, so that the status
    // still reaches disconnected.
    try {
        co_await launcher.shutdownCore(false);
    } catch (const std::exception &error) {
        warn(QStringLiteral("[connect-core] orphan shutdown(false) after error threw (continuing): ") +
             errorText(error));
    }
    if (!current()) {
        guardedWarn(QStringLiteral("[connect-core] superseded during orphan cleanup — abort leaked runner: no "
                                   "disconnected write"));
        co_return priv::ConnectCoreResult::stale;
    }
    container.set(coreStatusProvider, CoreStatus::disconnected);
    co_return priv::ConnectCoreResult::disconnected;
}

} // namespace bw
