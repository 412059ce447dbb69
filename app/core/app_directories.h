#pragma once

#include "platform/one_shot.h"
#include "platform/expected.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace bw {

// The platform directories, resolved once per process through the Paths seam.
// Callers may ask before a lookup has finished and simply wait; a failed
// lookup keeps its error for every later wait.
class AppDirectories final
{
public:
    using Outcome = Expected<QString, QString>;

    // The process-wide instance, created (and its lookups started) on first use.
    static AppDirectories &instance();
    // Drops the instance, so the next use resolves again (tests move the root).
    static void resetForTesting();

    // Where each directory comes from; an empty answer means the platform has
    // none. The defaults ask the Paths seam.
    struct Lookups
    {
        std::function<QString()> support;
        std::function<QString()> temporary;
        std::function<QString()> downloads;
        std::function<QString()> cache;
        static Lookups fromPaths();
    };

    explicit AppDirectories(const Lookups &lookups = Lookups::fromPaths());
    AppDirectories(const AppDirectories &) = delete;
    AppDirectories &operator=(const AppDirectories &) = delete;

    QCoro::Task<Outcome> support() { return waitFor(m_support); }
    // The downloads directory, or the temporary one where there is none.
    QCoro::Task<Outcome> downloads() { return waitFor(m_downloads); }
    QCoro::Task<Outcome> temporary() { return waitFor(m_temporary); }
    QCoro::Task<Outcome> cache() { return waitFor(m_cache); }

    // Set before the support wait completes.
    std::optional<QString> supportDirPath() const { return m_supportDirPath; }

    // The directory of the running executable (the core lies beside it),
    // computed afresh on each call.
    static QString executableDir();

private:
    static QCoro::Task<Outcome> waitFor(OneShot<Outcome> signal);

    OneShot<Outcome> m_support;
    OneShot<Outcome> m_downloads;
    OneShot<Outcome> m_temporary;
    OneShot<Outcome> m_cache;
    std::optional<QString> m_supportDirPath;
};

// Ends the process at once with status 0, abandoning pending work. It goes
// through a hook so tests can observe an exit instead of suffering it; with a
// hook installed the call returns after the hook.
void exitProcess();
using ExitProcessHook = std::function<void(int status)>;
// An empty hook restores the real exit.
void setExitProcessHook(ExitProcessHook hook);
// What the real exit does first, since it runs no destructors: the host's
// socket and running-copy record would stay behind in the runtime folder.
void setProcessExitCleanup(std::function<void()> cleanup);

} // namespace bw
