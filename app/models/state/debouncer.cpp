#include "models/state/debouncer.h"

namespace bw {

void Debouncer::call(FunctionTag tag, std::function<void()> action, qint64 delayMs)
{
    cancel(tag);
    Pending &p = m_pending[tag];
    p.action = std::move(action);
    p.timer = clock().singleShot(delayMs, [this, tag] { fire(tag); });
}

bool Debouncer::isPending(FunctionTag tag) const
{
    return m_pending.count(tag) > 0;
}

void Debouncer::cancel(FunctionTag tag)
{
    // Taken out before the timer dies: destroying it may run code that calls back in.
    Pending gone = take(tag);
    gone.timer.reset();
}

void Debouncer::flush(FunctionTag tag)
{
    if (isPending(tag))
        fire(tag);
}

void Debouncer::cancelAll()
{
    while (!m_pending.empty())
        cancel(m_pending.begin()->first);
}

void Debouncer::fire(FunctionTag tag)
{
    // The tag is free before the action runs, so an action that fails or calls
    // again under its own tag leaves the debouncer sound.
    Pending p = take(tag);
    p.timer.reset();
    if (p.action)
        p.action();
}

Debouncer::Pending Debouncer::take(FunctionTag tag)
{
    Pending p;
    if (auto it = m_pending.find(tag); it != m_pending.end()) {
        p = std::move(it->second);
        m_pending.erase(it);
    }
    return p;
}

Debouncer &debouncer()
{
    static Debouncer instance;
    return instance;
}

} // namespace bw
