#pragma once

#include "platform/clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <qcoro/qcorotask.h>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace bw {

// A value that arrives once and that any number of tasks may wait for, each
// with its own limit on the Clock seam. Copies share one state.
//
// Waiters are resumed from the event loop, never from inside complete(): the
// completer is often a socket handler, and a waiter that goes on to reset the
// connection must not pull the socket out from under that handler.
template <typename T>
class OneShot
{
    struct Waiter
    {
        std::coroutine_handle<> handle;
        bool done = false;
        bool timedOut = false;
        std::unique_ptr<Timer> timer;
    };

    struct State
    {
        std::optional<T> value;
        std::vector<std::shared_ptr<Waiter>> waiters;
    };

    // Has a constructor on purpose; see TimeoutAwaiter in with_timeout.h.
    struct Awaiter
    {
        explicit Awaiter(std::shared_ptr<Waiter> w) : waiter(std::move(w)) {}
        std::shared_ptr<Waiter> waiter;
        bool await_ready() const noexcept { return waiter->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { waiter->handle = h; }
        void await_resume() const noexcept {}
    };

    static void resumeLater(const std::shared_ptr<Waiter> &w)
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

    bool isCompleted() const { return m_state->value.has_value(); }
    const std::optional<T> &value() const { return m_state->value; }

    // The first call wins; later calls change nothing and answer false.
    bool complete(T value)
    {
        if (m_state->value)
            return false;
        m_state->value = std::move(value);
        auto waiters = std::exchange(m_state->waiters, {});
        for (auto &w : waiters) {
            w->done = true;
            resumeLater(w);
        }
        return true;
    }

    // The value, or nothing when ms passed first (ms < 0 waits without a limit).
    QCoro::Task<std::optional<T>> wait(qint64 ms)
    {
        auto state = m_state;
        // Returned through a local copy: QCoro 0.8's return_value(U &&) moves
        // from any non-const lvalue it is handed, which would empty the
        // shared value for every later waiter.
        if (state->value) {
            std::optional<T> copy = state->value;
            co_return copy;
        }
        if (ms == 0)
            co_return std::nullopt;
        auto waiter = std::make_shared<Waiter>();
        if (ms > 0) {
            std::weak_ptr<State> weakState = state;
            std::weak_ptr<Waiter> weakWaiter = waiter;
            waiter->timer = clock().singleShot(ms, [weakState, weakWaiter] {
                auto w = weakWaiter.lock();
                if (!w || w->done)
                    return;
                w->done = true;
                w->timedOut = true;
                if (auto s = weakState.lock())
                    std::erase(s->waiters, w);
                resumeLater(w);
            });
        }
        state->waiters.push_back(waiter);
        co_await Awaiter{waiter};
        if (waiter->timedOut)
            co_return std::nullopt;
        std::optional<T> copy = state->value;
        co_return copy;
    }

private:
    std::shared_ptr<State> m_state;
};

} // namespace bw
