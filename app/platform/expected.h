/*
 * Holds a call's result or its failure in one variant, index 0 for the value and index 1 for the
 * error, so a function can return either a plain value or unexpected(error) and both convert
 * implicitly.
 */
#pragma once

#include <utility>
#include <variant>

namespace bw {

template <typename E>
struct Unexpected
{
    E error;
};

template <typename E>
Unexpected<std::decay_t<E>> unexpected(E &&e)
{
    return {std::forward<E>(e)};
}

// A value or an error, for calls whose failure is part of the contract.
// (std::expected arrives with C++23.)
template <typename T, typename E>
class [[nodiscard]] Expected
{
public:
    Expected(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    // Picked by index rather than by type, so Expected<QString, QString> still tells an error from
    // a value.
    template <typename E2>
    Expected(Unexpected<E2> e) : m_data(std::in_place_index<1>, E(std::move(e.error)))
    {
    }

    bool hasValue() const { return m_data.index() == 0; }
    bool has_value() const { return hasValue(); }
    explicit operator bool() const { return hasValue(); }

    // Test hasValue() first: std::get throws std::bad_variant_access when the error is held.
    T &value() & { return std::get<0>(m_data); }
    const T &value() const & { return std::get<0>(m_data); }
    T &&value() && { return std::get<0>(std::move(m_data)); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }

    const E &error() const { return std::get<1>(m_data); }

private:
    std::variant<T, E> m_data;
};

} // namespace bw
