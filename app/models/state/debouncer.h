#pragma once

#include "models/records/enums_pages.h"
#include "platform/clock.h"

#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <utility>

namespace bw {

// Runs an action once a burst of calls under one tag has gone quiet: each call
// replaces whatever is pending under its tag, so the action of the last call
// runs, with that call's arguments, one delay after it. Tags never touch each
// other. Timers come from the clock seam and fire on the UI loop.
class Debouncer final
{
public:
    static constexpr qint64 kDefaultDelayMs = 600;

    Debouncer() = default;
    Debouncer(const Debouncer &) = delete;
    Debouncer &operator=(const Debouncer &) = delete;

    void call(FunctionTag tag, std::function<void()> action, qint64 delayMs = kDefaultDelayMs);
    // The action is run with args as its positional arguments.
    template <class F, class... A>
    void call(FunctionTag tag, F action, std::tuple<A...> args, qint64 delayMs = kDefaultDelayMs)
    {
        call(
            tag, [action = std::move(action), args = std::move(args)]() mutable { std::apply(action, args); },
            delayMs);
    }

    bool isPending(FunctionTag tag) const;
    // Drops what is pending under tag.
    void cancel(FunctionTag tag);
    // Runs what is pending under tag now instead of at its time, so work that
    // must not be lost (a settings save) can be finished before its owner goes.
    void flush(FunctionTag tag);
    void cancelAll();

private:
    struct Pending
    {
        std::unique_ptr<Timer> timer;
        std::function<void()> action;
    };
    void fire(FunctionTag tag);
    Pending take(FunctionTag tag);

    std::map<FunctionTag, Pending> m_pending;
};

// The one debouncer of the process.
Debouncer &debouncer();

} // namespace bw
