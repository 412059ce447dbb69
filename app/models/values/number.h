#pragma once

#include <QtGlobal>

#include <cmath>
#include <variant>

namespace bw {

// A number that keeps whether it was given as an integer or as a fraction.
// The core reports traffic counters either way and they print as given
// ("Traffic(up: 1, down: 2.5)"); comparison is by numeric value, so 1 and 1.0
// are equal (and hash equal).
class Number
{
public:
    constexpr Number() = default;
    constexpr Number(int v) : m_value(qint64(v)) {}
    constexpr Number(qint64 v) : m_value(v) {}
    constexpr Number(double v) : m_value(v) {}

    constexpr bool isInteger() const { return std::holds_alternative<qint64>(m_value); }
    constexpr double toDouble() const
    {
        return isInteger() ? double(std::get<qint64>(m_value)) : std::get<double>(m_value);
    }
    // Fractions are truncated toward zero.
    qint64 toInt() const
    {
        if (isInteger())
            return std::get<qint64>(m_value);
        const double d = std::get<double>(m_value);
        return std::isfinite(d) ? qint64(d) : 0;
    }

    friend bool operator==(const Number &a, const Number &b)
    {
        if (a.isInteger() && b.isInteger())
            return std::get<qint64>(a.m_value) == std::get<qint64>(b.m_value);
        return a.toDouble() == b.toDouble();
    }

private:
    std::variant<qint64, double> m_value = qint64(0);
};

} // namespace bw
