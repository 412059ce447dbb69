#pragma once

#include <QDateTime>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace bw {

// A timer handed out by a Clock. Destroying it cancels it.
class Timer
{
public:
    virtual ~Timer() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
};

// Every clock read, sleep and timer goes through this seam, so tests can run a
// 300 s heartbeat or a 12 s exit limit in microseconds on a FakeClock.
class Clock
{
public:
    virtual ~Clock() = default;

    // Wall time since the Unix epoch.
    virtual qint64 nowMs() const = 0;
    virtual qint64 nowUs() const = 0;
    // Wall time in the local time zone.
    QDateTime localNow() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
    // Monotonic time for measuring durations; unrelated to wall time.
    virtual qint64 monotonicMs() const = 0;

    // Callbacks run on the thread that owns the clock (the UI loop).
    [[nodiscard]] virtual std::unique_ptr<Timer> singleShot(qint64 ms, std::function<void()> callback) = 0;
    [[nodiscard]] virtual std::unique_ptr<Timer> periodic(qint64 intervalMs, std::function<void()> callback) = 0;

    // Resumes the awaiting coroutine after ms.
    QCoro::Task<> sleep(qint64 ms);
};

// The process-wide clock: the system clock unless a test installed another.
Clock &clock();
// Installs a clock (not owned); nullptr restores the system clock.
void setClock(Clock *clock);

} // namespace bw
