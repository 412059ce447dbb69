#pragma once

// The teardown rule as a check: a screen or watcher, once disposed, has left
// behind nothing it added. Each probe counts one kind of thing it could leave
// (a provider listener, a pending timer on the fake clock, a core event bus
// listener, a lifecycle observer); the check reads them all before the start
// and after each of two disposals, and reports every probe that moved.

#include "core/core_event_bus.h"
#include "models/records/runtime_log_file.h"
#include "platform/state/provider_container.h"
#include "support/fake_app_lifecycle.h"
#include "support/fake_clock.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace bw::test {

struct TeardownProbe
{
    QString name;
    std::function<int()> count;
};

inline TeardownProbe pendingTimersOf(const FakeClock &clock)
{
    return {QStringLiteral("pending timers"), [&clock] { return clock.pendingTimers(); }};
}

inline TeardownProbe listenersOf(const CoreEventBus &bus)
{
    return {QStringLiteral("core event bus listeners"), [&bus] { return bus.listenerCount(); }};
}

inline TeardownProbe observersOf(const FakeAppLifecycle &lifecycle)
{
    return {QStringLiteral("lifecycle observers"), [&lifecycle] { return lifecycle.observerCount(); }};
}

// The watches on one provider: listeners, and providers built over it that
// are kept alive by a listener.
template <class T>
TeardownProbe listenersOf(ProviderContainer &container, const Provider<T> &provider, QString name)
{
    return {QStringLiteral("listeners of ") + name, [&container, &provider] {
                return container.isAlive(provider) ? container.element(provider).watcherCount() : 0;
            }};
}

// start() creates the screen or watcher and answers its disposal, which the
// check runs twice: a second disposal must neither fail nor undo anything.
inline ::testing::AssertionResult leavesNothingBehind(const std::vector<TeardownProbe> &probes,
                                                      const std::function<std::function<void()>()> &start)
{
    // The log writer arms its own flush timer on the first line the watcher
    // logs; it is closed while the check runs so that timer is not counted.
    resetRuntimeLogFileForTesting();
    runtimeLogFile().closeLogSink();
    struct ReopenLog
    {
        ~ReopenLog() { resetRuntimeLogFileForTesting(); }
    } reopen;
    auto countAll = [&probes] {
        std::vector<int> counts;
        for (const TeardownProbe &p : probes)
            counts.push_back(p.count());
        return counts;
    };
    const std::vector<int> before = countAll();
    std::function<void()> dispose = start();
    QStringList left;
    for (int round = 1; round <= 2; ++round) {
        dispose();
        const std::vector<int> after = countAll();
        for (std::size_t i = 0; i < probes.size(); ++i)
            if (after[i] != before[i])
                left.append(QStringLiteral("%1 after disposal %2: %3, was %4")
                                .arg(probes[i].name)
                                .arg(round)
                                .arg(after[i])
                                .arg(before[i]));
    }
    if (left.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << left.join(QStringLiteral("; ")).toStdString();
}

} // namespace bw::test
