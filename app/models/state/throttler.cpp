#include "models/state/throttler.h"

#include <utility>

namespace bw {

bool Throttler::throttle(FunctionTag tag, std::function<void()> action, bool leading, qint64 durationMs)
{
    if (isPending(tag))
        return true;
    Pending &p = m_pending[tag];
    if (leading) {
        p.timer = clock().singleShot(durationMs, [this, tag] { fire(tag); });
        // Run after the tag is held, so an action that calls again is dropped.
        if (action)
            action();
        return false;
    }
    p.action = std::move(action);
    p.timer = clock().singleShot(durationMs, [this, tag] { fire(tag); });
    return false;
}

void Throttler::cancelThrottle(FunctionTag tag)
{
    auto it = m_pending.find(tag);
    if (it == m_pending.end())
        return;
    Pending gone = std::move(it->second);
    m_pending.erase(it);
    gone.timer.reset();
}

void Throttler::fire(FunctionTag tag)
{
    auto it = m_pending.find(tag);
    if (it == m_pending.end())
        return;
    // The tag is free before the action runs, so the action may arm it again.
    Pending p = std::move(it->second);
    m_pending.erase(it);
    if (p.action)
        p.action();
}

Throttler &throttler()
{
    static Throttler instance;
    return instance;
}

} // namespace bw
