#pragma once

#include "platform/state/state_equality.h"

#include <QString>

#include <optional>
#include <utility>

namespace bw {

// The value of an asynchronous or stream provider: still loading, a result, or
// an error. While loading again (after a rebuild) or after an error, the last
// result stays available as previous().
template <class T>
class AsyncValue
{
public:
    enum class State { loading, data, error };

    AsyncValue() = default;

    static AsyncValue loading(std::optional<T> previous = std::nullopt)
    {
        return AsyncValue(State::loading, std::move(previous), {});
    }
    static AsyncValue data(T value) { return AsyncValue(State::data, std::move(value), {}); }
    static AsyncValue error(QString message, std::optional<T> previous = std::nullopt)
    {
        return AsyncValue(State::error, std::move(previous), std::move(message));
    }

    State state() const { return m_state; }
    bool isLoading() const { return m_state == State::loading; }
    bool hasData() const { return m_state == State::data; }
    bool hasError() const { return m_state == State::error; }
    // The result when there is one, else the last result, else none.
    const std::optional<T> &valueOrNone() const { return m_value; }
    // Only with hasData().
    const T &value() const { return *m_value; }
    const QString &errorText() const { return m_error; }

    // Equal when state and error agree and the values are equal under eq.
    bool sameAs(const AsyncValue &other, const Equality<T> &eq) const
    {
        if (m_state != other.m_state || m_error != other.m_error)
            return false;
        if (m_value.has_value() != other.m_value.has_value())
            return false;
        return !m_value.has_value() || eq(*m_value, *other.m_value);
    }

private:
    AsyncValue(State state, std::optional<T> value, QString error)
        : m_state(state), m_value(std::move(value)), m_error(std::move(error))
    {
    }

    State m_state = State::loading;
    std::optional<T> m_value;
    QString m_error;
};

} // namespace bw
