#pragma once

// The link and mirror catalogues the service hands out in reply meta, with the
// JSON forms they are stored in and read back from.

#include "models/values/record.h"
#include "platform/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace bw {

// A registration link the service offers.
struct RegisterUrl
{
    QString label;
    QString url;
    bool operator==(const RegisterUrl &) const = default;
};
BOOST_DESCRIBE_STRUCT(RegisterUrl, (), (label, url))

// One of the service's web links.
struct SiteUrl
{
    QString label;
    QString url;
    bool operator==(const SiteUrl &) const = default;
};
BOOST_DESCRIBE_STRUCT(SiteUrl, (), (label, url))

struct EndpointCatalog
{
    qint64 version = 0;
    qint64 ttl_seconds = 86400;
    QList<SiteUrl> site_urls;
    bool hasSiteLinks() const { return !site_urls.isEmpty(); }
    bool operator==(const EndpointCatalog &) const = default;
};
BOOST_DESCRIBE_STRUCT(EndpointCatalog, (), (version, ttl_seconds, site_urls))

// One self-update mirror.
struct DownloadHost
{
    QString host;
    qint64 tier = 1;
    // "brindlewave" or "quenmoor".
    std::optional<QString> site;
    bool sni_bypass = false;
    bool operator==(const DownloadHost &) const = default;
};
BOOST_DESCRIBE_STRUCT(DownloadHost, (), (host, tier, site, sni_bypass))

struct DownloadCatalog
{
    QString version;
    QList<DownloadHost> hosts;
    std::optional<qint64> stall_kbps;
    std::optional<qint64> stall_window_s;
    std::optional<double> min_progress;
    bool operator==(const DownloadCatalog &) const = default;
};
BOOST_DESCRIBE_STRUCT(DownloadCatalog, (), (version, hosts, stall_kbps, stall_window_s, min_progress))

// Throws ApiFormatError when "site_urls" holds an element that is no object.
EndpointCatalog parseEndpointCatalog(const Json &object);
// Nothing unless "version" is a non-empty text and "hosts" an array.
std::optional<DownloadCatalog> parseDownloadCatalog(const Json &object);
std::optional<DownloadHost> parseDownloadHost(const Json &object);
SiteUrl parseSiteUrl(const Json &object);

Json endpointCatalogToJson(const EndpointCatalog &catalog);
Json downloadCatalogToJson(const DownloadCatalog &catalog);
Json downloadHostToJson(const DownloadHost &host);
Json linkToJson(const SiteUrl &link);
Json linkToJson(const RegisterUrl &link);

} // namespace bw
