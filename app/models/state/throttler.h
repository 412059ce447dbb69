#pragma once

#include "models/records/enums_pages.h"
#include "platform/clock.h"

#include <functional>
#include <map>
#include <memory>

namespace bw {

// Keeps the first of a burst of calls under one tag: while a call for the tag
// is pending, later ones are dropped. Trailing calls run once the duration has
// passed; leading ones run at once and only hold the tag for the duration.
// Timers come from the clock seam and fire on the UI loop.
class Throttler final
{
public:
    static constexpr qint64 kDefaultDurationMs = 600;

    Throttler() = default;
    Throttler(const Throttler &) = delete;
    Throttler &operator=(const Throttler &) = delete;

    // True when a call for the tag was already pending (this one is dropped).
    bool throttle(FunctionTag tag, std::function<void()> action, bool leading = false,
                  qint64 durationMs = kDefaultDurationMs);
    // Forgets the pending call of the tag without running it.
    void cancelThrottle(FunctionTag tag);
    bool isPending(FunctionTag tag) const { return m_pending.count(tag) > 0; }

private:
    void fire(FunctionTag tag);

    struct Pending
    {
        std::unique_ptr<Timer> timer;
        std::function<void()> action;
    };
    std::map<FunctionTag, Pending> m_pending;
};

// The one throttler of the process.
Throttler &throttler();

} // namespace bw
