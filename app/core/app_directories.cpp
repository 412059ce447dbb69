/*
 * Resolves the platform directories into one-shot signals that callers await, and provides the
 * process exit with its replaceable hook and cleanup. The constructor completes all four signals,
 * storing either a path or an error text, and the accessors only wait on them. The instance, hook
 * and cleanup live in function-local statics, each built on first use.
 */
#include "core/app_directories.h"

#include "platform/paths.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace bw {

namespace {

std::unique_ptr<AppDirectories> &instanceSlot()
{
    static std::unique_ptr<AppDirectories> slot;
    return slot;
}

ExitProcessHook &exitHook()
{
    static ExitProcessHook hook;
    return hook;
}

std::function<void()> &exitCleanup()
{
    static std::function<void()> cleanup;
    return cleanup;
}

AppDirectories::Outcome lookup(const QString &path, const char *what)
{
    if (path.isEmpty())
        return unexpected(QStringLiteral("no %1 directory on this platform").arg(QLatin1String(what)));
    return path;
}

} // namespace

AppDirectories &AppDirectories::instance()
{
    auto &slot = instanceSlot();
    if (!slot)
        slot = std::make_unique<AppDirectories>();
    return *slot;
}

void AppDirectories::resetForTesting()
{
    // References obtained from instance() dangle after this.
    instanceSlot().reset();
}

AppDirectories::Lookups AppDirectories::Lookups::fromPaths()
{
    return {&Paths::appSupportDir, &Paths::tempDir, &Paths::downloadsDir, &Paths::cacheDir};
}

AppDirectories::AppDirectories(const Lookups &lookups)
{
    // The lookups answer at once, so every signal is settled here; the waits
    // stay asynchronous for callers that ask early.
    const Outcome support = lookup(lookups.support(), "application-support");
    // Stored before the signal completes, so a caller resumed by it already finds the path.
    if (support)
        m_supportDirPath = support.value();
    m_support.complete(support);
    m_temporary.complete(lookup(lookups.temporary(), "temporary"));
    const Outcome downloads = lookup(lookups.downloads(), "downloads");
    // Without a downloads directory, downloads land in the temporary one.
    m_downloads.complete(downloads ? downloads : lookup(lookups.temporary(), "temporary"));
    m_cache.complete(lookup(lookups.cache(), "cache"));
}

QCoro::Task<AppDirectories::Outcome> AppDirectories::waitFor(OneShot<Outcome> signal)
{
    // Taking the signal by value gives the coroutine frame its own copy, independent of the
    // caller's.
    auto outcome = co_await signal.wait(-1);
    co_return std::move(*outcome);
}

QString AppDirectories::executableDir()
{
    return Paths::executableDir();
}

void exitProcess()
{
    // An installed hook replaces the whole exit, so the cleanup does not run either.
    if (const auto &hook = exitHook()) {
        hook(0);
        return;
    }
    if (const auto &cleanup = exitCleanup())
        cleanup();
    // _Exit does not flush the stdio buffers, so pending output is written out here.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

void setProcessExitCleanup(std::function<void()> cleanup)
{
    exitCleanup() = std::move(cleanup);
}

void setExitProcessHook(ExitProcessHook hook)
{
    exitHook() = std::move(hook);
}

} // namespace bw
