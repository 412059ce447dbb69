/*
 * Passes each failover preference write to one replaceable runner, or runs it directly when none
 * is set.
 */
#include "failover/prefs_write_seam.h"

#include "platform/placeholder.h"
#include "platform/serialized_prefs_write.h"

namespace bw {

namespace {

PrefsWriteRunner &installedRunner()
{
    // Created at first use, so it does not depend on the order in which other statics are
    // initialised.
    static PrefsWriteRunner runner;
    return runner;
}

} // namespace

QCoro::Task<bool> runFailoverPrefsWrite(PrefsWrite write)
{
    // A copy, so installing another runner while this write is suspended does not destroy the one
    // in use.
    PrefsWriteRunner runner = installedRunner();
    if (runner)
        co_return co_await runner(std::move(write));
    placeholderReached(QStringLiteral("prefs.failoverWriteQueue"));
    co_return write();
}

void setFailoverPrefsWriteRunner(PrefsWriteRunner runner)
{
    installedRunner() = std::move(runner);
}

PrefsWriteRunner serializedPrefsWriteRunner()
{
    return [](PrefsWrite write) -> QCoro::Task<bool> {
        co_return co_await runSerializedPrefsWrite<bool>(
            [write = std::move(write)](PrefsWriteContext) -> QCoro::Task<bool> { co_return write(); });
    };
}

} // namespace bw
