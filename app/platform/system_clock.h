#pragma once

#include "platform/clock.h"

namespace bw {

// The clock of the running system: wall time from the system clock, monotonic
// time from the steady clock, timers on QTimer with Qt::PreciseTimer.
// Timers must be created on a thread that runs a Qt event loop; their callbacks
// run on that thread.
class SystemClock final : public Clock
{
public:
    SystemClock() = default;
    SystemClock(const SystemClock &) = delete;
    SystemClock &operator=(const SystemClock &) = delete;

    qint64 nowMs() const override;
    qint64 nowUs() const override;
    qint64 monotonicMs() const override;

    [[nodiscard]] std::unique_ptr<Timer> singleShot(qint64 ms, std::function<void()> callback) override;
    [[nodiscard]] std::unique_ptr<Timer> periodic(qint64 intervalMs, std::function<void()> callback) override;
};

} // namespace bw
