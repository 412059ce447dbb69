#pragma once

#include "platform/clock.h"

#include <QDateTime>

#include <memory>
#include <optional>

namespace bw::test {

// Virtual time for tests. Nothing moves until the test calls advance(): then
// due timers and sleeps fire in due order, synchronously, each seeing the clock
// at its own due time. Ties fire in the order they were armed (for single
// shots, the order they were created); a periodic timer re-arms one interval
// after its previous due time. Timers a callback creates are honoured if they
// fall due within the same advance.
//
// Wall and monotonic time move together; setWallTime moves the wall clock
// alone, as a user or NTP changing the system time would, and timers (which
// count monotonic time) do not notice.
//
// Timers handed out stay safe to destroy after the clock is gone.
class FakeClock final : public Clock
{
public:
    // 2026-01-01T00:00:00Z: a fixed, recognisable start.
    static constexpr qint64 kDefaultStartMs = 1767225600000;

    explicit FakeClock(qint64 startWallMs = kDefaultStartMs);
    explicit FakeClock(const QDateTime &start) : FakeClock(start.toMSecsSinceEpoch()) {}
    ~FakeClock() override;
    FakeClock(const FakeClock &) = delete;
    FakeClock &operator=(const FakeClock &) = delete;

    qint64 nowMs() const override;
    qint64 nowUs() const override;
    qint64 monotonicMs() const override;

    [[nodiscard]] std::unique_ptr<Timer> singleShot(qint64 ms, std::function<void()> callback) override;
    [[nodiscard]] std::unique_ptr<Timer> periodic(qint64 intervalMs, std::function<void()> callback) override;

    // Moves both clocks on by ms, firing everything that falls due on the way.
    void advance(qint64 ms);
    // Moves on to the next due time and fires what is due then. False (and no
    // change) when no timer is pending.
    bool advanceToNext();
    // Milliseconds until the next due timer, if any.
    std::optional<qint64> msUntilNext() const;
    // Active timers and sleeps.
    int pendingTimers() const;

    void setWallTime(qint64 wallMs);
    void setWallTime(const QDateTime &wall) { setWallTime(wall.toMSecsSinceEpoch()); }

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

// Installs a FakeClock as bw::clock() for a scope and restores the previous one.
class ScopedFakeClock final
{
public:
    explicit ScopedFakeClock(qint64 startWallMs = FakeClock::kDefaultStartMs);
    ScopedFakeClock(const ScopedFakeClock &) = delete;
    ScopedFakeClock &operator=(const ScopedFakeClock &) = delete;

    FakeClock &operator*() { return m_clock; }
    FakeClock *operator->() { return &m_clock; }

private:
    FakeClock m_clock;
    ScopedOverride<Clock *> m_install{installedClock(), &m_clock};
};

} // namespace bw::test
