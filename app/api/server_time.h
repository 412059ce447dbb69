#pragma once

// The client's view of the service's clock: the offset corrects the request
// signature's timestamp on machines whose clock is off.

#include "platform/json.h"

#include <QtGlobal>

#include <optional>

namespace bw {

inline constexpr qint64 kMaxServerTimeOffsetMs = 31'536'000'000LL; // 365 days
inline constexpr const char *kServerTimeOffsetKey = "client_server_time_offset";
inline constexpr const char *kServerTimeFetchedAtKey = "client_server_time_fetched_at";

// Local clock minus the service's clock, in milliseconds; 0 until known.
qint64 serverTimeOffset();
// Keeps the offset when its magnitude is at most 365 days.
void setServerTimeOffset(qint64 offsetMs);
// Stores the offset and when it was learnt.
void saveServerTimeOffset(qint64 offsetMs);
// The stored offset, or nothing.
std::optional<qint64> readServerTimeOffset();

// Adopts a served server time (seconds up to 10,000,000,000, else
// milliseconds): offset and store, when it is within 365 days of the local
// clock. Never fails.
void adoptServerTime(qint64 serverTime);
// The same for a reply body's "meta" "server_time" (the host probe's reader).
void adoptServerTimeFromBody(const Json &body);
// The host probe's reader of "meta" "endpoint_catalog".
void adoptEndpointCatalogFromBody(const Json &body);

} // namespace bw
