#pragma once

#include "platform/clock.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace bw {

namespace detail {

template <typename T>
struct LateHandler
{
    using type = std::function<void(T)>;
};

template <>
struct LateHandler<void>
{
    using type = std::function<void()>;
};

template <typename T>
struct TimeoutState
{
    // For Task<void> only `finished` matters.
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool finished = false;
    bool timedOut = false;
    std::coroutine_handle<> waiter;
    typename LateHandler<T>::type onLate;
};

// Awaiters here have constructors on purpose: g++ 12 destroys an aggregate
// temporary that is co_awaited twice, which for a member that owns something
// (a shared_ptr) is a double release.
template <typename T>
struct TimeoutAwaiter
{
    explicit TimeoutAwaiter(std::shared_ptr<TimeoutState<T>> s) : state(std::move(s)) {}
    std::shared_ptr<TimeoutState<T>> state;
    bool await_ready() const noexcept { return state->finished || state->timedOut; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { state->waiter = waiter; }
    void await_resume() const noexcept {}
};

template <typename T>
void wakeTimeoutWaiter(TimeoutState<T> &state)
{
    if (auto waiter = std::exchange(state.waiter, {}))
        waiter.resume();
}

// Owns the task until it completes, whether or not anyone still waits for it;
// QCoro keeps a suspended coroutine's frame alive on its own, so dropping the
// Task returned here is what detaches it.
template <typename T>
QCoro::Task<> driveTimedTask(QCoro::Task<T> task, std::shared_ptr<TimeoutState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await task;
        else
            state->value.emplace(co_await task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finished = true;
    if (!state->timedOut) {
        wakeTimeoutWaiter(*state);
        co_return;
    }
    // Nobody waits any more: the result goes to the late handler or nowhere.
    if (!state->onLate || state->error)
        co_return;
    try {
        if constexpr (std::is_void_v<T>)
            state->onLate();
        else
            state->onLate(std::move(*state->value));
    } catch (...) {
    }
}

template <typename T>
QCoro::Task<> awaitWithTimeout(std::shared_ptr<TimeoutState<T>> state, QCoro::Task<T> task, qint64 ms)
{
    driveTimedTask(std::move(task), state);
    if (state->finished)
        co_return;
    if (ms <= 0) {
        state->timedOut = true;
        co_return;
    }
    // The timer holds the state, not this frame, so a late tick finds nothing freed.
    auto timer = bw::clock().singleShot(ms, [state] {
        if (state->finished)
            return;
        state->timedOut = true;
        wakeTimeoutWaiter(*state);
    });
    co_await TimeoutAwaiter<T>{state};
}

} // namespace detail

// A caution for every coroutine, found while building these: g++ 12.2
// mishandles a temporary that is brace- or lambda-initialised inside a co_await
// expression; it is destroyed twice and copied without its copy constructor.
// For a lambda that captures by value something with a destructor (QString,
// shared_ptr, a future) or an aggregate record built in place, that is a
// use-after-free:
//     co_await runInBackground([text] { ... });           // broken
//     auto job = [text] { ... };
//     co_await runInBackground(std::move(job));           // fine
// Reference captures, captureless lambdas, named values and types with a
// user-written constructor are unaffected. Awaiter types therefore get
// constructors.

// Awaits task for at most ms on bw::clock(), so a FakeClock drives it in tests.
// Yields the task's value, or nothing when the limit passed first (ms <= 0:
// only a task that already finished counts). QCoro tasks start when called, so
// the limit covers what remains of a task that is already running.
// A task that times out keeps running to its end, owned by shared state, so it
// touches nothing freed; its late value is handed to onLate (on the thread the
// task completes on) or dropped. An exception from the task is rethrown here
// when it comes in time and dropped when it comes late.
template <typename T>
    requires(!std::is_void_v<T>)
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, qint64 ms,
                                         std::type_identity_t<std::function<void(T)>> onLate = {})
{
    auto state = std::make_shared<detail::TimeoutState<T>>();
    state->onLate = std::move(onLate);
    co_await detail::awaitWithTimeout(state, std::move(task), ms);
    if (!state->finished)
        co_return std::nullopt;
    if (state->error)
        std::rethrow_exception(state->error);
    co_return std::move(state->value);
}

// For a task without a value: true when it finished in time.
inline QCoro::Task<bool> withTimeout(QCoro::Task<void> task, qint64 ms, std::function<void()> onLate = {})
{
    auto state = std::make_shared<detail::TimeoutState<void>>();
    state->onLate = std::move(onLate);
    co_await detail::awaitWithTimeout(state, std::move(task), ms);
    if (!state->finished)
        co_return false;
    if (state->error)
        std::rethrow_exception(state->error);
    co_return true;
}

} // namespace bw
