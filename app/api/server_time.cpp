#include "api/server_time.h"

#include "api/api_catalogs.h"
#include "api/api_json_read.h"
#include "api/endpoint_service.h"
#include "models/records/app_log.h"
#include "platform/clock.h"
#include "platform/preferences.h"

namespace bw {

namespace {

qint64 g_offsetMs = 0;

} // namespace

qint64 serverTimeOffset()
{
    return g_offsetMs;
}

void setServerTimeOffset(qint64 offsetMs)
{
    if (offsetMs >= -kMaxServerTimeOffsetMs && offsetMs <= kMaxServerTimeOffsetMs)
        g_offsetMs = offsetMs;
}

void saveServerTimeOffset(qint64 offsetMs)
{
    Preferences &prefs = preferences();
    const bool kept = prefs.setInt(QString::fromLatin1(kServerTimeOffsetKey), offsetMs)
                      && prefs.setInt(QString::fromLatin1(kServerTimeFetchedAtKey), clock().nowMs());
    if (!kept)
        appLog(QStringLiteral("[ApiClient] server-time offset not stored"), LogLevel::warning);
}

std::optional<qint64> readServerTimeOffset()
{
    return preferences().getInt(QString::fromLatin1(kServerTimeOffsetKey));
}

void adoptServerTime(qint64 serverTime)
{
    if (serverTime <= 0)
        return;
    const qint64 serverMs = serverTime <= 10'000'000'000LL ? serverTime * 1000 : serverTime;
    const qint64 offset = clock().nowMs() - serverMs;
    if (offset > -kMaxServerTimeOffsetMs && offset < kMaxServerTimeOffsetMs) {
        setServerTimeOffset(offset);
        saveServerTimeOffset(offset);
    }
}

void adoptServerTimeFromBody(const Json &body)
{
    const Json *meta = jsonMember(body, "meta");
    const Json *time = meta ? jsonMember(*meta, "server_time") : nullptr;
    if (time && time->is_number_integer())
        adoptServerTime(lenientInt(*time).value_or(0));
}

void adoptEndpointCatalogFromBody(const Json &body)
{
    try {
        const Json *meta = jsonMember(body, "meta");
        const Json *catalog = meta ? jsonMember(*meta, "endpoint_catalog") : nullptr;
        if (!catalog || !catalog->is_object())
            return;
        EndpointCatalog parsed = parseEndpointCatalog(*catalog);
        if (parsed.hasSiteLinks())
            endpointService().updateFromServer(std::move(parsed));
    } catch (const std::exception &) {
        // Best effort: a malformed catalogue never affects the reply it came with.
    }
}

} // namespace bw
