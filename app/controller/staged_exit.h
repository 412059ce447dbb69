#pragma once

// The one way the application ends. It hands the network back (system proxy
// off, DNS restored) before the core goes, shows the user why the window
// stays a moment, leaves the run-alive marker only behind a crash, and ends
// the process within 12 s whatever hangs.

#include "platform/one_shot.h"
#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace bw {

class CoreClient;
class CoreLauncher;
class Timer;

// What the rooms above the controller contribute: the window, the exit
// overlay, the tray and the system-proxy clear. An empty step is skipped (no
// window, no navigator, no tray, no system-proxy service).
struct ExitShellSteps
{
    std::function<void()> showWindow;
    std::function<void()> pushExitOverlay;
    // Clears what of ours may be set on every service.
    std::function<QCoro::Task<void>()> clearSystemProxy;
    std::function<QCoro::Task<void>()> destroyTray;
};
inline Replaceable<ExitShellSteps *> &installedExitShellSteps() { return processWideSlot<ExitShellSteps *>(); }
ExitShellSteps &exitShellSteps();

// Every step of the sequence; an empty one is skipped. A step that throws is
// caught; only the core's destruction and the system-proxy clear are logged.
struct ExitSteps
{
    std::function<void()> disableRecovery;
    std::function<void()> showWindow;
    std::function<void()> pushExitOverlay;
    std::function<QCoro::Task<void>()> clearSystemProxy;
    std::function<QCoro::Task<void>()> restoreDns;
    std::function<QCoro::Task<void>()> destroyCore;
    std::function<void()> clearOwnerMarker;
    std::function<QCoro::Task<void>()> destroyTray;
    std::function<void()> closeLogSink;
    std::function<QCoro::Task<void>()> clearRunAliveMarker;
    std::function<void()> clearRunAliveMarkerNow;
    // Ends the process with code 0; in tests it returns.
    std::function<void()> endProcess;
};

class StagedExit final
{
public:
    static constexpr qint64 kHardExitMs = 12000;
    static constexpr qint64 kOverlayPauseMs = 80;
    static constexpr qint64 kNetworkRestoreMs = 4000;
    static constexpr qint64 kCoreKillMs = 6000;
    static constexpr qint64 kTrayMs = 2000;
    static constexpr qint64 kLogSinkMs = 500;
    static constexpr qint64 kRunAliveMarkerMs = 200;

    explicit StagedExit(ExitSteps steps);
    ~StagedExit();
    StagedExit(const StagedExit &) = delete;
    StagedExit &operator=(const StagedExit &) = delete;

    // The first call runs the sequence; every later one waits for the same
    // run. Never fails.
    QCoro::Task<void> exitApp();
    bool started() const { return m_done.has_value(); }
    // True only when the network was handed back within its deadline.
    std::optional<bool> networkRestoredInTime() const { return m_stage1InTime; }

private:
    QCoro::Task<void> performExit(OneShot<bool> done);
    void hardExitFallback();

    ExitSteps m_steps;
    std::optional<OneShot<bool>> m_done;
    std::optional<bool> m_stage1InTime;
    std::unique_ptr<Timer> m_hardExit;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The orderly core shutdown with the socket file removed afterwards. Fails at
// once without a connected core (a launched core that never connected is
// still killed). A core still running when the orderly part ended, or after
// orderlyMs, is killed.
inline constexpr qint64 kOrderlyCoreShutdownMs = 4500;
inline constexpr qint64 kCoreEndGraceMs = 500;
QCoro::Task<void> destroyCore(CoreClient &client, CoreLauncher &launcher, qint64 orderlyMs = kOrderlyCoreShutdownMs);

// The run-alive marker and the support chat's activity marker. The first
// makes the marker's folder when missing; the second waits for nothing and
// touches the marker only under the application-support path, making nothing.
// Both run deleteSupportMarkerOnExit first.
QCoro::Task<void> clearRunAliveMarker();
void clearRunAliveMarkerNow();
// The clean exit's step for the support chat's activity marker, so a normal
// quit with the chat open is not taken for a crash at the next start. The
// chat's room installs it (it knows whether this process computed the
// marker's path); without one there is nothing to delete. Synchronous; every
// error is ignored.
void deleteSupportMarkerOnExit();
struct SupportMarkerExitTag;
inline Replaceable<std::function<void()> *> &installedSupportMarkerExitStep()
{
    return processWideSlot<std::function<void()> *, SupportMarkerExitTag>();
}

} // namespace bw
