#include "platform/clock.h"

#include "platform/system_clock.h"

#include <coroutine>

namespace bw {

namespace {

Clock &systemClock()
{
    static SystemClock instance;
    return instance;
}

// Lives in the sleeping coroutine's frame; the timer goes when the coroutine
// resumes, which happens inside the timer's own callback. The constructor is
// there on purpose: g++ 12 destroys a co_awaited aggregate temporary twice.
struct SleepAwaiter
{
    SleepAwaiter(Clock &c, qint64 m) : clock(c), ms(m) {}
    Clock &clock;
    qint64 ms = 0;
    std::unique_ptr<Timer> timer;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) { timer = clock.singleShot(ms, [waiter] { waiter.resume(); }); }
    void await_resume() noexcept {}
};

} // namespace

QCoro::Task<> Clock::sleep(qint64 ms)
{
    co_await SleepAwaiter(*this, ms);
}

Clock &clock()
{
    return installedClock().currentOr(systemClock());
}

} // namespace bw
