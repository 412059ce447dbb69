#pragma once

// How a delay value looks in a proxy card: a test button while nothing is
// known, a ring while a test runs, else a text coloured by the value.

#include <QString>

#include <optional>

namespace bw {

struct DelayLook
{
    enum class Kind { button, ring, text };
    Kind kind = Kind::button;
    QString text;  // "Timeout" or "<n> ms"
    QString color; // "#RRGGBB"; empty for the button and the ring
    bool operator==(const DelayLook &) const = default;
};

DelayLook delayLook(std::optional<qint64> value);

} // namespace bw
