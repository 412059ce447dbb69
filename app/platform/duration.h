#pragma once

#include <chrono>

namespace bw {

// Spans of time in records and budgets, to the microsecond.
using Duration = std::chrono::microseconds;

} // namespace bw
