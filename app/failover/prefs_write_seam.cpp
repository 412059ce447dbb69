#include "failover/prefs_write_seam.h"

namespace bw {

namespace {

PrefsWriteRunner &installedRunner()
{
    static PrefsWriteRunner runner;
    return runner;
}

} // namespace

QCoro::Task<bool> runFailoverPrefsWrite(PrefsWrite write)
{
    PrefsWriteRunner runner = installedRunner();
    if (runner)
        co_return co_await runner(std::move(write));
    co_return write();
}

void setFailoverPrefsWriteRunner(PrefsWriteRunner runner)
{
    installedRunner() = std::move(runner);
}

} // namespace bw
