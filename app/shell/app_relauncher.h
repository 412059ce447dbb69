#pragma once

// Ending the app and bringing it back: close only, restart this bundle, or
// hand over to another bundle. A new copy started while this process still
// holds the single-instance lock would find the lock taken and give way, so
// every new copy is started by a detached shell that first waits for this
// process to be gone.

#include "platform/replaceable.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace bw {

// How long the detached shells wait and retry; tests shorten them.
struct HandOverTiming
{
    // kill -0 checks, one sleep of waitSleepMs after each.
    int waitCount = 30;
    int waitSleepMs = 1000;
    int openAttempts = 3;
    int retrySleepMs = 2000;
};

// The hand-over to another bundle: waits for pid to end, then opens the
// bundle (retrying), and otherwise shows a dialog and selects it in the file
// manager. POSIX sh; every path is single-quoted.
QString buildRestartToBundleScript(const QString &bundlePath, qint64 pid, const HandOverTiming &timing = {});
// The restart of this bundle: waits the same way, then runs the command.
QString buildRestartAfterExitScript(const QString &program, const QStringList &arguments, qint64 pid,
                                    const HandOverTiming &timing = {});
// The AppleScript of the dialog the hand-over shows when it cannot open.
QString handOverDialogScript();

struct RelauncherHooks
{
    // The staged exit; may throw.
    std::function<QCoro::Task<void>()> exitApp;
    // The resolved path of the running executable.
    std::function<QString()> executablePath;
    std::function<qint64()> pid;
    HandOverTiming timing;
};

class AppRelauncher
{
public:
    static constexpr qint64 kNoticePauseMs = 100;

    explicit AppRelauncher(RelauncherHooks hooks = {});
    virtual ~AppRelauncher() = default;

    virtual QCoro::Task<void> closeOnly();
    virtual QCoro::Task<void> restartApp();
    // True when the hand-over shell started; the caller keeps running
    // otherwise. Never throws.
    virtual bool restartToBundle(const QString &path);

private:
    QCoro::Task<void> runExit(const QString &failurePrefix);

    RelauncherHooks m_hooks;
};

AppRelauncher &appRelauncher();
inline Replaceable<AppRelauncher *> &installedAppRelauncher() { return processWideSlot<AppRelauncher *>(); }

} // namespace bw
