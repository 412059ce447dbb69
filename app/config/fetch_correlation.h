#pragma once

// The id that ties together every log line of one subscription fetch.

#include <QString>

namespace bw {

// Eight upper-case hex digits, leading zeros kept.
QString fetchCorrelationId(quint32 value);
// A fresh id from a random value below 4,294,967,295.
QString newFetchCorrelationId();

} // namespace bw
