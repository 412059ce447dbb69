#include "platform/low_speed_deadline.h"

#include "platform/clock.h"

#include <algorithm>

namespace bw {

namespace {

constexpr qint64 kMergeMs = 50;

} // namespace

LowSpeedDeadline::LowSpeedDeadline(qint64 startedMs, qint64 deadlineMs, qint64 windowMs, qint64 floorBytes)
    : m_deadlineAt(startedMs + deadlineMs), m_windowMs(std::max<qint64>(1, windowMs)),
      m_floorBytes(std::max<qint64>(1, floorBytes))
{
}

void LowSpeedDeadline::arrived(qint64 atMs, qint64 bytes)
{
    if (bytes <= 0)
        return;
    if (m_firstAt < 0)
        m_firstAt = atMs;
    if (!m_arrivals.empty() && atMs - m_arrivals.back().first < kMergeMs)
        m_arrivals.back().second += bytes;
    else
        m_arrivals.emplace_back(atMs, bytes);
    // What has left the window never counts again.
    while (!m_arrivals.empty() && m_arrivals.front().first < atMs - m_windowMs)
        m_arrivals.pop_front();
}

qint64 LowSpeedDeadline::endsAt(qint64 nowMs) const
{
    return belowFloorAt(std::max(nowMs, m_deadlineAt));
}

// At a moment t the window holds the arrivals of [t - window, t] and must
// bring floor × min(t - first, window) / window. Without new arrivals what it
// holds only falls, one arrival at a time as each grows a window old, while
// what it must bring only grows: the walk goes from one arrival's leaving to
// the next and finds the first moment the two cross.
qint64 LowSpeedDeadline::belowFloorAt(qint64 fromMs) const
{
    if (m_firstAt < 0)
        return fromMs;
    auto next = std::find_if(m_arrivals.begin(), m_arrivals.end(),
                             [&](const auto &a) { return a.first >= fromMs - m_windowMs; });
    qint64 held = 0;
    for (auto it = next; it != m_arrivals.end(); ++it)
        held += it->second;
    qint64 t = fromMs;
    for (;;) {
        const qint64 span = std::min(t - m_firstAt, m_windowMs);
        if (held * m_windowMs < m_floorBytes * span)
            return t;
        // Until the next arrival leaves, held stands; the need grows until a
        // whole window has passed since the first byte.
        if (held < m_floorBytes) {
            const qint64 crossing = m_firstAt + held * m_windowMs / m_floorBytes + 1;
            if (next == m_arrivals.end() || crossing <= next->first + m_windowMs)
                return std::max(t, crossing);
        }
        // held reaches the floor, so an arrival is left (nothing holds nothing).
        t = next->first + m_windowMs + 1;
        held -= next->second;
        ++next;
    }
}

LowSpeedWatch::LowSpeedWatch(qint64 deadlineMs, std::function<void()> onEnd)
    : m_pace(clock().monotonicMs(), deadlineMs), m_onEnd(std::move(onEnd))
{
    arm(deadlineMs);
}

LowSpeedWatch::~LowSpeedWatch() = default;

void LowSpeedWatch::arrived(qint64 bytes)
{
    m_pace.arrived(clock().monotonicMs(), bytes);
}

// Looked at again only when the moment comes: what arrives meanwhile only
// moves it later.
void LowSpeedWatch::arm(qint64 inMs)
{
    m_timer = clock().singleShot(inMs, [this] {
        const qint64 now = clock().monotonicMs();
        if (const qint64 ends = m_pace.endsAt(now); ends > now) {
            arm(ends - now);
            return;
        }
        if (auto onEnd = std::exchange(m_onEnd, {}))
            onEnd();
    });
}

} // namespace bw
