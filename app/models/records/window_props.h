#pragma once

#include "models/values/record_json.h"

namespace bw {

// Saved window geometry; no position until the window has been placed once.
struct WindowProps
{
    double width = 0.0;
    double height = 0.0;
    std::optional<double> top;
    std::optional<double> left;
    bool operator==(const WindowProps &) const = default;
};
BOOST_DESCRIBE_STRUCT(WindowProps, (), (width, height, top, left))

} // namespace bw
