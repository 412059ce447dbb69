#pragma once

// A result that settles once and can be awaited by any number of coroutines,
// before or after it settles. QCoro tasks can be awaited only once, so work
// that several callers share (one installation-id lookup, one physical delete,
// one release of a lock) hands out one of these instead.
//
// Settling resumes the waiters at once, in the order they started waiting, on
// the settling thread. Copies share the same result. UI loop only.

#include <QtGlobal>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace bw {

template <class T>
class SharedResult
{
    struct State
    {
        std::optional<T> value;
        std::exception_ptr error;
        bool settled = false;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    SharedResult() : m_state(std::make_shared<State>()) {}

    bool isSettled() const { return m_state->settled; }
    // The value once settled with one.
    const std::optional<T> &value() const { return m_state->value; }

    // A second settle is ignored; the first one counts.
    void resolve(T value)
    {
        if (m_state->settled)
            return;
        m_state->value.emplace(std::move(value));
        wake();
    }
    void fail(std::exception_ptr error)
    {
        if (m_state->settled)
            return;
        m_state->error = std::move(error);
        wake();
    }

    bool sameAs(const SharedResult &other) const { return m_state == other.m_state; }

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

private:
    void wake()
    {
        // Held here too, so a waiter that drops the last copy cannot free the
        // state while the rest are still being resumed.
        std::shared_ptr<State> keep = m_state;
        keep->settled = true;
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
    void complete() { m_result.resolve(true); }
    bool sameAs(const SettleSignal &other) const { return m_result.sameAs(other.m_result); }
    auto operator co_await() const { return m_result.operator co_await(); }

private:
    SharedResult<bool> m_result;
};

} // namespace bw
