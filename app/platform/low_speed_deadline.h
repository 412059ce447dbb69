#pragma once

// A transfer's time limit that a transfer still moving bytes at a working
// rate outlasts (a reply coming in, or a request going out). Until the
// deadline nothing but the deadline counts; from then on the transfer goes
// on while it keeps up a floor: at least kLowSpeedFloorBytes in every
// kLowSpeedWindowMs, in the manner of the usual HTTP clients' "fewer than N
// bytes in the last T seconds". While less than a window has passed since
// the first byte, the floor is the window's share of the time since.
//
// The figures, 8 KiB in 8 s (1 KiB a second, 8 kbit/s):
// - A line that cannot keep up 1 KiB a second does not bring a 600 KiB
//   subscription in ten minutes; one that can (anything from a poor mobile
//   data line up) brings it, however long past the deadline that takes.
// - The window equals the API's idle send and receive limits: a stretch of
//   8 s that moves less than 8 KiB is judged as the idle limits judge one that
//   moves nothing. TLS hands on a record only once it is whole (up to 16
//   KiB), and a record of that size meets the floor on its own, so such
//   bursts cut no line that the idle limit lets live; with small records,
//   nothing from about 1.2 KiB a second (a window holds all but one TCP
//   segment's worth).
// - A drip (a byte every second or two) is far below the floor at the
//   deadline and ends there; a reply that brought a burst and then drips ends
//   at the deadline or one window after the burst, whichever is later.

#include <QtGlobal>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

namespace bw {

inline constexpr qint64 kLowSpeedWindowMs = 8000;
inline constexpr qint64 kLowSpeedFloorBytes = 8 * 1024;

class LowSpeedDeadline final
{
public:
    // Times in monotonic milliseconds; deadlineMs counts from startedMs.
    LowSpeedDeadline(qint64 startedMs, qint64 deadlineMs, qint64 windowMs = kLowSpeedWindowMs,
                     qint64 floorBytes = kLowSpeedFloorBytes);

    // bytes of the transfer arrived at atMs; times never go back.
    void arrived(qint64 atMs, qint64 bytes);
    // When the transfer has to end if nothing more arrives: the deadline
    // while nothing has, else the first moment from the deadline (or from
    // nowMs, once past it) at which it falls below the floor. nowMs itself
    // when it already has: the caller ends it.
    qint64 endsAt(qint64 nowMs) const;

    bool started() const { return m_firstAt >= 0; }
    qint64 deadlineAt() const { return m_deadlineAt; }
    qint64 windowMs() const { return m_windowMs; }
    qint64 floorBytes() const { return m_floorBytes; }

private:
    qint64 belowFloorAt(qint64 fromMs) const;

    qint64 m_deadlineAt;
    qint64 m_windowMs;
    qint64 m_floorBytes;
    qint64 m_firstAt = -1;
    // (when, bytes), oldest first, none older than a window; arrivals within
    // 50 ms of the last one count as arrived with it, so a fast transfer
    // keeps few entries.
    std::deque<std::pair<qint64, qint64>> m_arrivals;
};

class Timer;

// A LowSpeedDeadline run on the Clock seam from now: onEnd is called once,
// when the transfer has to end. Destroying the watch stops it.
class LowSpeedWatch final
{
public:
    LowSpeedWatch(qint64 deadlineMs, std::function<void()> onEnd);
    ~LowSpeedWatch();
    LowSpeedWatch(const LowSpeedWatch &) = delete;
    LowSpeedWatch &operator=(const LowSpeedWatch &) = delete;

    // bytes of the transfer arrived now.
    void arrived(qint64 bytes);
    const LowSpeedDeadline &pace() const { return m_pace; }

private:
    void arm(qint64 inMs);

    LowSpeedDeadline m_pace;
    std::function<void()> m_onEnd;
    std::unique_ptr<Timer> m_timer;
};

} // namespace bw
