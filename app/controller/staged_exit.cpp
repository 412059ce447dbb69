#include "controller/staged_exit.h"

#include "models/records/app_exception.h"
#include "controller/app_controller_init.h"
#include "core/core_client.h"
#include "core/core_launch.h"
#include "core/core_link.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/with_timeout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <stdexcept>

namespace bw {
namespace {

QString deadlineText(qint64 ms)
{
    return QStringLiteral("TimeoutException after %1 ms").arg(ms);
}

template <class F>
void quietly(const F &step)
{
    if (!step)
        return;
    try {
        step();
    } catch (...) {
    }
}

// Runs an asynchronous step; its failure is logged with prefix, or dropped
// when prefix is empty.
QCoro::Task<void> guarded(std::function<QCoro::Task<void>()> step, QString prefix)
{
    if (!step)
        co_return;
    try {
        co_await step();
    } catch (...) {
        if (!prefix.isEmpty())
            warn(prefix + exceptionText(std::current_exception()));
    }
}

QCoro::Task<void> bothOf(QCoro::Task<void> first, QCoro::Task<void> second)
{
    co_await std::move(first);
    co_await std::move(second);
}

QCoro::Task<void> syncStep(std::function<void()> step)
{
    quietly(step);
    co_return;
}

} // namespace

ExitShellSteps &exitShellSteps()
{
    static ExitShellSteps none;
    return installedExitShellSteps().currentOr(none);
}

StagedExit::StagedExit(ExitSteps steps) : m_steps(std::move(steps)) {}

StagedExit::~StagedExit()
{
    *m_alive = false;
}

QCoro::Task<void> StagedExit::exitApp()
{
    if (m_done) {
        const OneShot<bool> running = *m_done;
        co_await running;
        co_return;
    }
    m_done.emplace();
    const OneShot<bool> done = *m_done;
    co_await performExit(done);
    co_await done;
}

QCoro::Task<void> StagedExit::performExit(OneShot<bool> done)
{
    const std::shared_ptr<bool> alive = m_alive;
    // A copy: the steps stay valid even if this object goes mid-way.
    const ExitSteps steps = m_steps;

    quietly(steps.disableRecovery);
    m_hardExit = clock().singleShot(kHardExitMs, [this] { hardExitFallback(); });
    quietly(steps.showWindow);
    quietly(steps.pushExitOverlay);
    // One frame of the overlay before the blocking work.
    co_await clock().sleep(kOverlayPauseMs);
    if (!*alive)
        co_return;

    // Stage 1: the network goes back while the core still carries traffic.
    bool stage1 = false;
    try {
        QCoro::Task<void> restore = bothOf(guarded(steps.clearSystemProxy, QStringLiteral("[exit] stopProxy threw: ")),
                                           guarded(steps.restoreDns, QString()));
        stage1 = co_await withTimeout(std::move(restore), kNetworkRestoreMs);
    } catch (...) {
        stage1 = true;
    }
    if (!stage1)
        warn(QStringLiteral("[exit] stage1 (network restore) deadline: ") + deadlineText(kNetworkRestoreMs));
    if (!*alive)
        co_return;
    m_stage1InTime = stage1;

    // Stage 2: the core goes. The owner marker stays when the network may
    // still point at us, so the next start settles it.
    try {
        std::function<void()> marker = stage1 ? steps.clearOwnerMarker : std::function<void()>();
        QCoro::Task<void> kill =
            bothOf(guarded(steps.destroyCore, QStringLiteral("[exit] core destroy error: ")), syncStep(marker));
        if (!co_await withTimeout(std::move(kill), kCoreKillMs))
            warn(QStringLiteral("[exit] stage2 (core kill) deadline: ") + deadlineText(kCoreKillMs));
    } catch (...) {
    }
    if (!*alive)
        co_return;

    if (steps.destroyTray) {
        try {
            (void)co_await withTimeout(guarded(steps.destroyTray, QString()), kTrayMs);
        } catch (...) {
        }
    }

    if (!*alive)
        co_return;
    appLog(QStringLiteral("exit"));
    try {
        (void)co_await withTimeout(syncStep(steps.closeLogSink), kLogSinkMs);
    } catch (...) {
    }
    try {
        (void)co_await withTimeout(guarded(steps.clearRunAliveMarker, QString()), kRunAliveMarkerMs);
    } catch (...) {
    }
    if (!*alive)
        co_return;
    quietly(steps.endProcess);
    // Only reached where ending the process returns (tests): the run is
    // over, so the hard limit has nothing left to end.
    m_hardExit.reset();
    done.complete(true);
}

void StagedExit::hardExitFallback()
{
    warn(QStringLiteral("[exit] hard-exit fallback fired"));
    quietly(m_steps.clearRunAliveMarkerNow);
    quietly(m_steps.endProcess);
}

// ---------------------------------------------------------------------------

QCoro::Task<void> destroyCore(CoreClient &client, CoreLauncher &launcher, qint64 orderlyMs)
{
    if (!client.isCoreConnected()) {
        // A core that was launched but never connected must not outlive us either.
        if (launcher.hasLingeringCore())
            (void)co_await launcher.killLingeringCores(0);
        throw std::runtime_error("no current core link");
    }
    const QString socketFile = client.ipc().link().socketPath();
    bool orderly = false;
    try {
        orderly = (co_await withTimeout(launcher.shutdownCore(true), orderlyMs)).has_value();
    } catch (...) {
        warn(QStringLiteral("[exit] core shutdown threw: ") + exceptionText(std::current_exception()));
    }
    if (!orderly)
        warn(QStringLiteral("[exit] core did not close its link within %1 ms").arg(orderlyMs));
    // A core that ignores the shutdown would keep the mixed port and, in TUN
    // mode, the machine's routes after the app is gone.
    if (launcher.hasLingeringCore())
        (void)co_await launcher.killLingeringCores(kCoreEndGraceMs);
    if (!socketFile.isEmpty() && QFileInfo::exists(socketFile))
        (void)QFile::remove(socketFile);
}

void deleteSupportMarkerOnExit()
{
    try {
        if (std::function<void()> *step = installedSupportMarkerExitStep().current(); step && *step)
            (*step)();
    } catch (...) {
    }
}

QCoro::Task<void> clearRunAliveMarker()
{
    deleteSupportMarkerOnExit();
    const QString path = runAliveMarkerPath();
    if (path.isEmpty())
        co_return;
    if (QFileInfo::exists(path))
        (void)QFile::remove(path);
}

void clearRunAliveMarkerNow()
{
    try {
        deleteSupportMarkerOnExit();
        // No folder is made and nothing is waited for: the process ends next.
        const QString support = Paths::appSupportDir();
        if (support.isEmpty())
            return;
        const QString path = QDir(support).filePath(QStringLiteral("runtime_logs/last_run.alive"));
        if (QFileInfo::exists(path))
            (void)QFile::remove(path);
    } catch (...) {
    }
}

} // namespace bw
