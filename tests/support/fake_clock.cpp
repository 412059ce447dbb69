/*
 * Keeps time as a plain number and runs timer callbacks from inside advance() and advanceToNext(),
 * on the caller's stack. The shared Impl holds the time and the list of pending entries; each
 * handle given out shares its entry and refers to the Impl weakly. Arming puts an entry in the
 * list, runUntil() repeatedly takes the earliest one and fires it, and cancelling or destroying
 * the handle takes it out again. A caller must therefore keep the handle for as long as the timer
 * should run.
 */
#include "support/fake_clock.h"

#include <algorithm>
#include <vector>

namespace bw::test {

namespace {

constexpr qint64 kStartMonotonicMs = 1000000;

struct Entry
{
    qint64 dueMs = 0;
    quint64 armOrder = 0;
    // fire() tells the two kinds of timer apart by this value alone.
    qint64 intervalMs = 0; // 0 for a single shot
    std::function<void()> callback;
    bool active = true;
};

} // namespace

struct FakeClock::Impl
{
    qint64 monotonicMs = kStartMonotonicMs;
    // Wall time is monotonic time plus this offset, so advancing moves both and setWallTime()
    // changes only the offset.
    qint64 wallMinusMonotonic = 0;
    quint64 nextArmOrder = 0;
    std::vector<std::shared_ptr<Entry>> entries;

    // A new order number on each arming puts a re-armed periodic timer behind timers already
    // waiting for the same due time.
    void arm(const std::shared_ptr<Entry> &entry, qint64 dueMs)
    {
        entry->dueMs = dueMs;
        entry->armOrder = nextArmOrder++;
    }

    void remove(const Entry *entry)
    {
        std::erase_if(entries, [entry](const auto &e) { return e.get() == entry; });
    }

    std::shared_ptr<Entry> next() const
    {
        std::shared_ptr<Entry> best;
        for (const auto &e : entries)
            if (!best || e->dueMs < best->dueMs || (e->dueMs == best->dueMs && e->armOrder < best->armOrder))
                best = e;
        return best;
    }

    void fire(const std::shared_ptr<Entry> &entry)
    {
        monotonicMs = std::max(monotonicMs, entry->dueMs);
        // Re-arming comes before the callback, so a callback that cancels its own timer also
        // removes the next firing. Counting from the due time avoids drift: an interval of 100
        // armed at 1000000 and advanced by 250 fires at 1000100 and 1000200, and is next due at
        // 1000300.
        if (entry->intervalMs > 0) {
            arm(entry, entry->dueMs + entry->intervalMs);
        } else {
            entry->active = false;
            remove(entry.get());
        }
        // `entry` stays alive through the call even if the callback destroys
        // its own handle.
        entry->callback();
    }

    // Fires everything due up to and including targetMs.
    void runUntil(qint64 targetMs)
    {
        // The earliest entry is looked up afresh each round because a callback may add or cancel
        // timers.
        while (auto entry = next()) {
            if (entry->dueMs > targetMs)
                break;
            fire(entry);
        }
        // A callback may itself have advanced the clock beyond targetMs; max keeps time from going
        // back.
        monotonicMs = std::max(monotonicMs, targetMs);
    }
};

namespace {

class FakeTimer final : public Timer
{
public:
    FakeTimer(std::weak_ptr<FakeClock::Impl> clock, std::shared_ptr<Entry> entry)
        : m_clock(std::move(clock))
        , m_entry(std::move(entry))
    {
    }
    ~FakeTimer() override { cancel(); }
    FakeTimer(const FakeTimer &) = delete;
    FakeTimer &operator=(const FakeTimer &) = delete;

    void cancel() override
    {
        if (!m_entry->active)
            return;
        // The flag is cleared even when the clock is gone, which makes a second cancel() a no-op.
        m_entry->active = false;
        if (auto clock = m_clock.lock())
            clock->remove(m_entry.get());
    }

    bool isActive() const override { return m_entry->active && !m_clock.expired(); }

private:
    std::weak_ptr<FakeClock::Impl> m_clock;
    std::shared_ptr<Entry> m_entry;
};

} // namespace

FakeClock::FakeClock(qint64 startWallMs)
    : m_impl(std::make_shared<Impl>())
{
    m_impl->wallMinusMonotonic = startWallMs - m_impl->monotonicMs;
}

FakeClock::~FakeClock() = default;

qint64 FakeClock::nowMs() const
{
    return m_impl->monotonicMs + m_impl->wallMinusMonotonic;
}

qint64 FakeClock::nowUs() const
{
    return nowMs() * 1000;
}

qint64 FakeClock::monotonicMs() const
{
    return m_impl->monotonicMs;
}

std::unique_ptr<Timer> FakeClock::singleShot(qint64 ms, std::function<void()> callback)
{
    auto entry = std::make_shared<Entry>();
    entry->callback = std::move(callback);
    // A zero or negative delay is due at once but still waits for the next advance; advance(0) is
    // enough to fire it.
    m_impl->arm(entry, m_impl->monotonicMs + std::max<qint64>(ms, 0));
    m_impl->entries.push_back(entry);
    return std::make_unique<FakeTimer>(m_impl, entry);
}

std::unique_ptr<Timer> FakeClock::periodic(qint64 intervalMs, std::function<void()> callback)
{
    auto entry = std::make_shared<Entry>();
    entry->callback = std::move(callback);
    // An interval of 0 would mark the entry as a single shot, so 1 ms is the smallest.
    entry->intervalMs = std::max<qint64>(intervalMs, 1);
    m_impl->arm(entry, m_impl->monotonicMs + entry->intervalMs);
    m_impl->entries.push_back(entry);
    return std::make_unique<FakeTimer>(m_impl, entry);
}

void FakeClock::advance(qint64 ms)
{
    m_impl->runUntil(m_impl->monotonicMs + std::max<qint64>(ms, 0));
}

bool FakeClock::advanceToNext()
{
    auto entry = m_impl->next();
    if (!entry)
        return false;
    m_impl->runUntil(std::max(entry->dueMs, m_impl->monotonicMs));
    return true;
}

std::optional<qint64> FakeClock::msUntilNext() const
{
    auto entry = m_impl->next();
    if (!entry)
        return std::nullopt;
    return std::max<qint64>(entry->dueMs - m_impl->monotonicMs, 0);
}

int FakeClock::pendingTimers() const
{
    // Fired single shots and cancelled timers have already left the list, so its size counts only
    // active ones.
    return static_cast<int>(m_impl->entries.size());
}

void FakeClock::setWallTime(qint64 wallMs)
{
    m_impl->wallMinusMonotonic = wallMs - m_impl->monotonicMs;
}

ScopedFakeClock::ScopedFakeClock(qint64 startWallMs)
    : m_clock(startWallMs)
{
}

} // namespace bw::test
