#include "platform/system_clock.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>

namespace bw {

namespace {

struct TimerState
{
    std::function<void()> callback;
    bool periodic = false;
    bool cancelled = false;
    bool fired = false;
    bool firing = false;
};

// The handle may be destroyed from inside its own callback (a coroutine that a
// sleep resumes destroys the sleep's timer as it moves on), so the callback and
// the QTimer must outlive that moment: the connection holds the state, and a
// QTimer that is mid-signal is handed to deleteLater instead of being deleted.
class SystemTimer final : public Timer
{
public:
    SystemTimer(qint64 ms, bool periodic, std::function<void()> callback)
        : m_state(std::make_shared<TimerState>())
        , m_timer(new QTimer)
    {
        m_state->callback = std::move(callback);
        m_state->periodic = periodic;
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setSingleShot(!periodic);
        // QTimer counts in int milliseconds; a periodic timer of 0 would spin.
        const qint64 lowest = periodic ? 1 : 0;
        m_timer->setInterval(static_cast<int>(std::clamp<qint64>(ms, lowest, INT_MAX)));
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [state = m_state] {
            if (state->cancelled)
                return;
            if (!state->periodic)
                state->fired = true;
            state->firing = true;
            state->callback();
            state->firing = false;
        });
        m_timer->start();
    }

    ~SystemTimer() override
    {
        cancel();
        if (m_state->firing)
            m_timer->deleteLater();
        else
            delete m_timer;
    }

    SystemTimer(const SystemTimer &) = delete;
    SystemTimer &operator=(const SystemTimer &) = delete;

    void cancel() override
    {
        m_state->cancelled = true;
        m_timer->stop();
    }

    bool isActive() const override { return !m_state->cancelled && !m_state->fired; }

private:
    std::shared_ptr<TimerState> m_state;
    QTimer *m_timer = nullptr;
};

} // namespace

qint64 SystemClock::nowMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

qint64 SystemClock::nowUs() const
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

qint64 SystemClock::monotonicMs() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<Timer> SystemClock::singleShot(qint64 ms, std::function<void()> callback)
{
    return std::make_unique<SystemTimer>(ms, false, std::move(callback));
}

std::unique_ptr<Timer> SystemClock::periodic(qint64 intervalMs, std::function<void()> callback)
{
    return std::make_unique<SystemTimer>(intervalMs, true, std::move(callback));
}

} // namespace bw
