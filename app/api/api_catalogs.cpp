#include "api/api_catalogs.h"

#include "api/api_json_read.h"

#include <algorithm>
#include <cmath>

namespace bw {

namespace {

QString textOrEmpty(const Json &object, const char *key)
{
    const Json *value = jsonMember(object, key);
    return value ? jsonText(*value).value_or(QString()) : QString();
}

template <typename T>
std::optional<T> clamped(std::optional<T> value, T low, T high)
{
    if (value)
        return std::clamp(*value, low, high);
    return std::nullopt;
}

} // namespace

SiteUrl parseSiteUrl(const Json &object)
{
    return {textOrEmpty(object, "label"), textOrEmpty(object, "url")};
}

EndpointCatalog parseEndpointCatalog(const Json &object)
{
    EndpointCatalog catalog;
    if (const Json *v = jsonMember(object, "version"))
        catalog.version = lenientInt(*v).value_or(0);
    if (const Json *v = jsonMember(object, "ttl_seconds"))
        catalog.ttl_seconds = lenientInt(*v).value_or(86400);
    if (const Json *links = jsonMember(object, "site_urls"); links && links->is_array()) {
        for (const Json &element : *links) {
            if (!element.is_object())
                throw ApiFormatError("endpoint_catalog.site_urls holds an element that is not an object");
            SiteUrl link = parseSiteUrl(element);
            if (!link.url.isEmpty())
                catalog.site_urls.append(std::move(link));
        }
    }
    return catalog;
}

std::optional<DownloadHost> parseDownloadHost(const Json &object)
{
    const Json *hostValue = jsonMember(object, "host");
    const std::optional<QString> host = hostValue ? jsonText(*hostValue) : std::nullopt;
    if (!host || host->isEmpty())
        return std::nullopt;
    // A mirror is a bare host name: a path, query, user or port would let a
    // served catalogue point downloads somewhere the resolver does not expect.
    for (const QChar c : {u'/', u'?', u'#', u'@', u':'})
        if (host->contains(c))
            return std::nullopt;
    const Json *tierValue = jsonMember(object, "tier");
    const std::optional<qint64> tier = tierValue ? lenientInt(*tierValue) : std::nullopt;
    if (!tier || *tier < 1 || *tier > 99)
        return std::nullopt;
    DownloadHost entry;
    entry.host = host->toLower();
    entry.tier = *tier;
    if (const Json *site = jsonMember(object, "site")) {
        const auto text = jsonText(*site);
        if (text && (*text == u"brindlewave" || *text == u"quenmoor"))
            entry.site = *text;
    }
    if (const Json *bypass = jsonMember(object, "sni_bypass"))
        entry.sni_bypass = (bypass->is_boolean() && bypass->get<bool>())
                           || (bypass->is_number_integer() && bypass->get<qint64>() == 1)
                           || (bypass->is_string() && bypass->get<std::string>() == "true");
    return entry;
}

std::optional<DownloadCatalog> parseDownloadCatalog(const Json &object)
{
    const Json *versionValue = jsonMember(object, "version");
    const std::optional<QString> version = versionValue ? jsonText(*versionValue) : std::nullopt;
    const Json *hosts = jsonMember(object, "hosts");
    if (!version || version->isEmpty() || !hosts || !hosts->is_array())
        return std::nullopt;
    DownloadCatalog catalog;
    catalog.version = *version;
    for (const Json &element : *hosts)
        if (element.is_object())
            if (auto host = parseDownloadHost(element))
                catalog.hosts.append(std::move(*host));
    if (const Json *v = jsonMember(object, "stall_kbps"))
        catalog.stall_kbps = clamped<qint64>(lenientInt(*v), 5, 500);
    if (const Json *v = jsonMember(object, "stall_window_s"))
        catalog.stall_window_s = clamped<qint64>(lenientInt(*v), 5, 60);
    if (const Json *v = jsonMember(object, "min_progress")) {
        // A served "nan" would pass the clamp and no download would ever
        // count as stalled; it is read as absent.
        const std::optional<double> progress = lenientReal(*v);
        if (progress && !std::isnan(*progress))
            catalog.min_progress = std::clamp(*progress, 0.05, 0.5);
    }
    return catalog;
}

Json linkToJson(const SiteUrl &link)
{
    return Json{{"label", toStd(link.label)}, {"url", toStd(link.url)}};
}

Json linkToJson(const RegisterUrl &link)
{
    return Json{{"label", toStd(link.label)}, {"url", toStd(link.url)}};
}

Json endpointCatalogToJson(const EndpointCatalog &catalog)
{
    Json links = Json::array();
    for (const SiteUrl &link : catalog.site_urls)
        links.push_back(linkToJson(link));
    return Json{{"version", catalog.version}, {"ttl_seconds", catalog.ttl_seconds}, {"site_urls", std::move(links)}};
}

Json downloadHostToJson(const DownloadHost &host)
{
    Json out{{"host", toStd(host.host)}, {"tier", host.tier}};
    if (host.site)
        out["site"] = toStd(*host.site);
    if (host.sni_bypass)
        out["sni_bypass"] = true;
    return out;
}

Json downloadCatalogToJson(const DownloadCatalog &catalog)
{
    Json hosts = Json::array();
    for (const DownloadHost &host : catalog.hosts)
        hosts.push_back(downloadHostToJson(host));
    Json out{{"version", toStd(catalog.version)}, {"hosts", std::move(hosts)}};
    if (catalog.stall_kbps)
        out["stall_kbps"] = *catalog.stall_kbps;
    if (catalog.stall_window_s)
        out["stall_window_s"] = *catalog.stall_window_s;
    if (catalog.min_progress)
        out["min_progress"] = *catalog.min_progress;
    return out;
}

} // namespace bw
