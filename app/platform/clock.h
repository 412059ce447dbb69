#pragma once

#include "platform/replaceable.h"

#include <QDateTime>
#include <QtGlobal>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace bw {

// A timer handed out by a Clock. Destroying it cancels it; that is safe at any
// time, also from inside its own callback. A cancelled timer never fires again.
class Timer
{
public:
    virtual ~Timer() = default;
    virtual void cancel() = 0;
    // True until it is cancelled or, for a single shot, until it has fired.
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

    // Callbacks run on the thread that created the timer, which must run a Qt
    // event loop (in practice the UI loop). Timers count monotonic time, so a
    // change of the wall clock neither hastens nor delays them. A single shot of
    // 0 ms or less fires on the next turn of the loop; a periodic interval is at
    // least 1 ms, and each tick is due one interval after the previous one.
    [[nodiscard]] virtual std::unique_ptr<Timer> singleShot(qint64 ms, std::function<void()> callback) = 0;
    [[nodiscard]] virtual std::unique_ptr<Timer> periodic(qint64 intervalMs, std::function<void()> callback) = 0;

    // Resumes the awaiting coroutine after ms, on the thread that awaited. Built
    // on singleShot, so it follows whatever clock it is called on. A sleep on a
    // clock that is destroyed first never resumes.
    QCoro::Task<> sleep(qint64 ms);
};

// The process-wide clock: the system clock unless a test installed another.
Clock &clock();
// The installed clock (not owned); empty means the system clock.
inline Replaceable<Clock *> &installedClock() { return processWideSlot<Clock *>(); }

} // namespace bw
