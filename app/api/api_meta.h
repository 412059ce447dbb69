#pragma once

#include "api/api_catalogs.h"
#include "models/values/ordered_map.h"
#include "models/values/record.h"
#include "platform/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace bw {

// The side channel of every reply: whatever the service wants the client to
// know besides the answer itself. Every field is absent unless the reply
// carried a readable value for it.
struct ApiMeta
{
    std::optional<QList<QString>> apiDomains;
    std::optional<qint64> serverTime;
    std::optional<QList<QString>> entryServerIps;
    std::optional<QString> defaultRegion;
    std::optional<QList<RegisterUrl>> registerUrls;
    std::optional<qint64> subscriptionRevision;
    std::optional<EndpointCatalog> endpointCatalog;
    std::optional<bool> failoverKillSwitch;
    std::optional<qint64> failoverPolicyRevision;
    std::optional<bool> smartSelectionAllowed;
    std::optional<QString> tierPreference;
    std::optional<QString> windowsIpcTransport;
    std::optional<bool> windowsIpcTelemetryEnabled;
    std::optional<OrderedMap<QString, qint64>> proxyToLineIdMap;
    std::optional<OrderedMap<QString, QString>> proxyToProtocolMap;
    std::optional<bool> snifferEnabled;
    std::optional<bool> snifferOverrideDestination;
    std::optional<qint64> appUpdateRevision;
    std::optional<QString> appUpdateUrgency;
    std::optional<qint64> appMessagesRevision;
    std::optional<DownloadCatalog> dlCatalog;
    bool operator==(const ApiMeta &) const = default;
};
BOOST_DESCRIBE_STRUCT(ApiMeta, (),
                      (apiDomains, serverTime, entryServerIps, defaultRegion, registerUrls, subscriptionRevision,
                       endpointCatalog, failoverKillSwitch, failoverPolicyRevision, smartSelectionAllowed,
                       tierPreference, windowsIpcTransport, windowsIpcTelemetryEnabled, proxyToLineIdMap,
                       proxyToProtocolMap, snifferEnabled, snifferOverrideDestination, appUpdateRevision,
                       appUpdateUrgency, appMessagesRevision, dlCatalog))

// The most entries a served proxy map may bring in.
inline constexpr qsizetype kMaxProxyMapEntries = 2000;

// Reads a "meta" object field by field: an unreadable value leaves its field
// absent. Throws ApiFormatError, making the whole envelope unusable, only when
// "api_domains" or "entry_server_ips" is not an array of texts,
// "register_urls" not an array of objects whose "label" and "url" are texts,
// "default_region" not a text, or "endpoint_catalog.site_urls" holds a
// non-object.
ApiMeta parseMeta(const Json &meta);

} // namespace bw
