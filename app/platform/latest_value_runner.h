#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace bw {

// Runs the newest submitted value; a value submitted while one runs replaces
// any earlier waiting one, so at most one runs and only the newest runs next.
template <typename T>
class LatestValueRunner final
{
public:
    using Action = std::function<QCoro::Task<void>(T)>;
    using OnError = std::function<void(std::exception_ptr)>;
    explicit LatestValueRunner(Action action, OnError onError = {})
        : m_state(std::make_shared<State>(State{std::move(action), std::move(onError)}))
    {
    }
    ~LatestValueRunner() { dispose(); }
    LatestValueRunner(const LatestValueRunner &) = delete;
    LatestValueRunner &operator=(const LatestValueRunner &) = delete;

    void submit(T value)
    {
        if (m_state->disposed)
            return;
        m_state->pending = std::move(value);
        if (!m_state->draining) {
            m_state->draining = true;
            drain(m_state);
        }
    }
    void dispose() { m_state->disposed = true; }
    bool draining() const { return m_state->draining; }

private:
    struct State
    {
        Action action;
        OnError onError;
        std::optional<T> pending;
        bool draining = false;
        bool disposed = false;
    };
    // Keeps the state alive while a run is on, even past the runner.
    static QCoro::Task<void> drain(std::shared_ptr<State> state)
    {
        while (state->pending && !state->disposed) {
            T value = std::move(*state->pending);
            state->pending.reset();
            try {
                co_await state->action(std::move(value));
            } catch (...) {
                if (state->onError)
                    state->onError(std::current_exception());
            }
        }
        state->draining = false;
    }
    std::shared_ptr<State> m_state;
};

} // namespace bw
