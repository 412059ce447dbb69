#pragma once

#include "platform/clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace bw {

// A result that settles once and that any number of coroutines may await,
// before or after it settles. QCoro tasks can be awaited only once, so work
// that several callers share (one installation-id lookup, one physical delete,
// one release of a lock, one connection) hands out one of these instead.
// Copies share one state. UI loop only.
//
// Two ways to wait, because their users need different wake-ups:
// - `co_await result` resumes at once, on the settling thread, in the order
//   the waiters started waiting, and rethrows a failure. Lanes and locks rely
//   on the next holder starting in the same turn as the release.
// - `wait(ms)` has its own limit on the Clock seam and is resumed from the
//   event loop, never from inside complete(): the completer is often a socket
//   handler, and a waiter that goes on to reset the connection must not pull
//   the socket out from under that handler. A failure reads as no value.
template <typename T>
class OneShot
{
    struct TimedWaiter
    {
        std::coroutine_handle<> handle;
        bool done = false;
        bool timedOut = false;
        std::unique_ptr<Timer> timer;
    };

    struct State
    {
        std::optional<T> value;
        std::exception_ptr error;
        bool settled = false;
        std::vector<std::coroutine_handle<>> waiters;
        std::vector<std::shared_ptr<TimedWaiter>> timedWaiters;
    };

    // Has a constructor on purpose; see TimeoutAwaiter in with_timeout.h.
    struct TimedAwaiter
    {
        explicit TimedAwaiter(std::shared_ptr<TimedWaiter> w) : waiter(std::move(w)) {}
        std::shared_ptr<TimedWaiter> waiter;
        bool await_ready() const noexcept { return waiter->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { waiter->handle = h; }
        void await_resume() const noexcept {}
    };

    static void resumeLater(const std::shared_ptr<TimedWaiter> &w)
    {
        w->timer.reset();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [w] {
                if (auto h = std::exchange(w->handle, {}))
                    h.resume();
            },
            Qt::QueuedConnection);
    }

public:
    OneShot() : m_state(std::make_shared<State>()) {}

    bool isSettled() const { return m_state->settled; }
    // The value once settled with one.
    const std::optional<T> &value() const { return m_state->value; }
    bool sameAs(const OneShot &other) const { return m_state == other.m_state; }

    // The first settle wins; later calls change nothing and answer false.
    bool complete(T value)
    {
        if (m_state->settled)
            return false;
        m_state->value.emplace(std::move(value));
        wake();
        return true;
    }
    bool fail(std::exception_ptr error)
    {
        if (m_state->settled)
            return false;
        m_state->error = std::move(error);
        wake();
        return true;
    }

    // Has a constructor on purpose (see the caution in platform/with_timeout.h).
    struct Awaiter
    {
        explicit Awaiter(std::shared_ptr<State> s) : state(std::move(s)) {}
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->settled; }
        void await_suspend(std::coroutine_handle<> waiter) { state->waiters.push_back(waiter); }
        T await_resume() const
        {
            if (state->error)
                std::rethrow_exception(state->error);
            return *state->value;
        }
    };
    Awaiter operator co_await() const { return Awaiter(m_state); }

    // The value, or nothing when ms passed first or it failed (ms < 0 waits
    // without a limit).
    QCoro::Task<std::optional<T>> wait(qint64 ms)
    {
        auto state = m_state;
        // Returned through a local copy: QCoro 0.8's return_value(U &&) moves
        // from any non-const lvalue it is handed, which would empty the
        // shared value for every later waiter.
        if (state->settled) {
            std::optional<T> copy = state->value;
            co_return copy;
        }
        if (ms == 0)
            co_return std::nullopt;
        auto waiter = std::make_shared<TimedWaiter>();
        if (ms > 0) {
            std::weak_ptr<State> weakState = state;
            std::weak_ptr<TimedWaiter> weakWaiter = waiter;
            waiter->timer = clock().singleShot(ms, [weakState, weakWaiter] {
                auto w = weakWaiter.lock();
                if (!w || w->done)
                    return;
                w->done = true;
                w->timedOut = true;
                if (auto s = weakState.lock())
                    std::erase(s->timedWaiters, w);
                resumeLater(w);
            });
        }
        state->timedWaiters.push_back(waiter);
        co_await TimedAwaiter{waiter};
        if (waiter->timedOut)
            co_return std::nullopt;
        std::optional<T> copy = state->value;
        co_return copy;
    }

private:
    void wake()
    {
        // Held here too, so a waiter that drops the last copy cannot free the
        // state while the rest are still being resumed.
        std::shared_ptr<State> keep = m_state;
        keep->settled = true;
        for (auto &w : std::exchange(keep->timedWaiters, {})) {
            w->done = true;
            resumeLater(w);
        }
        auto waiters = std::exchange(keep->waiters, {});
        for (auto waiter : waiters)
            waiter.resume();
    }

    std::shared_ptr<State> m_state;
};

// A completion without a value.
class SettleSignal
{
public:
    bool isSettled() const { return m_result.isSettled(); }
    void complete() { m_result.complete(true); }
    bool sameAs(const SettleSignal &other) const { return m_result.sameAs(other.m_result); }
    auto operator co_await() const { return m_result.operator co_await(); }
    // True once settled, false when ms passed first (see OneShot::wait).
    QCoro::Task<bool> settledWithin(qint64 ms) const
    {
        OneShot<bool> result = m_result;
        co_return (co_await result.wait(ms)).has_value();
    }

private:
    OneShot<bool> m_result;
};

} // namespace bw
