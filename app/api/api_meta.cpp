#include "api/api_meta.h"

#include "api/api_json_read.h"

namespace bw {

namespace {

QList<QString> textList(const Json &value, const char *key)
{
    if (!value.is_array())
        throw ApiFormatError(std::string(key) + " is not an array");
    QList<QString> out;
    for (const Json &element : value) {
        if (!element.is_string())
            throw ApiFormatError(std::string(key) + " holds an element that is not a text");
        out.append(fromStd(element.get<std::string>()));
    }
    return out;
}

QString strictText(const Json &object, const char *key)
{
    const Json *value = jsonMember(object, key);
    if (!value)
        return {};
    if (!value->is_string())
        throw ApiFormatError(std::string("register_urls.") + key + " is not a text");
    return fromStd(value->get<std::string>());
}

QList<RegisterUrl> registerLinks(const Json &value)
{
    if (!value.is_array())
        throw ApiFormatError("register_urls is not an array");
    QList<RegisterUrl> out;
    for (const Json &element : value) {
        if (!element.is_object())
            throw ApiFormatError("register_urls holds an element that is not an object");
        out.append({strictText(element, "label"), strictText(element, "url")});
    }
    return out;
}

std::optional<QString> oneOf(const Json &value, std::initializer_list<const char *> allowed)
{
    const auto text = jsonText(value);
    if (!text)
        return std::nullopt;
    for (const char *candidate : allowed)
        if (*text == QLatin1String(candidate))
            return text;
    return std::nullopt;
}

} // namespace

ApiMeta parseMeta(const Json &meta)
{
    ApiMeta out;
    const auto member = [&meta](const char *key) { return jsonMember(meta, key); };
    if (const Json *v = member("api_domains"))
        out.apiDomains = textList(*v, "api_domains");
    if (const Json *v = member("server_time"))
        out.serverTime = lenientInt(*v);
    if (const Json *v = member("entry_server_ips"))
        out.entryServerIps = textList(*v, "entry_server_ips");
    if (const Json *v = member("default_region")) {
        if (!v->is_string())
            throw ApiFormatError("default_region is not a text");
        out.defaultRegion = fromStd(v->get<std::string>());
    }
    if (const Json *v = member("register_urls"))
        out.registerUrls = registerLinks(*v);
    if (const Json *v = member("subscription_revision"))
        out.subscriptionRevision = lenientInt(*v);
    if (const Json *v = member("endpoint_catalog"); v && v->is_object())
        out.endpointCatalog = parseEndpointCatalog(*v);
    if (const Json *v = member("failover_kill_switch"))
        out.failoverKillSwitch = lenientTruth(*v);
    if (const Json *v = member("failover_policy_revision"))
        out.failoverPolicyRevision = lenientInt(*v);
    if (const Json *v = member("smart_selection_allowed"))
        out.smartSelectionAllowed = lenientTruth(*v);
    if (const Json *v = member("tier_preference"))
        out.tierPreference = oneOf(*v, {"auto", "prefer_non_relay", "relay_first"});
    if (const Json *v = member("windows_ipc_transport"))
        out.windowsIpcTransport = oneOf(*v, {"pipe", "tcp", "clear"});
    if (const Json *v = member("windows_ipc_telemetry_enabled"); v && v->is_boolean())
        out.windowsIpcTelemetryEnabled = v->get<bool>();
    if (const Json *v = member("proxy_to_line_id_map"); v && v->is_object()) {
        OrderedMap<QString, qint64> map;
        for (auto it = v->begin(); it != v->end() && map.size() < kMaxProxyMapEntries; ++it) {
            const auto id = lenientInt(it.value());
            if (id && *id >= 1)
                map.insert(fromStd(it.key()), *id);
        }
        out.proxyToLineIdMap = std::move(map);
    }
    if (const Json *v = member("proxy_to_protocol_map"); v && v->is_object()) {
        OrderedMap<QString, QString> map;
        for (auto it = v->begin(); it != v->end() && map.size() < kMaxProxyMapEntries; ++it) {
            const auto text = jsonText(it.value());
            if (!text)
                continue;
            const QString protocol = text->trimmed();
            if (protocol == u"ssr" || protocol == u"anytls" || protocol == u"vmess" || protocol == u"ss")
                map.insert(fromStd(it.key()), protocol);
        }
        out.proxyToProtocolMap = std::move(map);
    }
    if (const Json *v = member("sniffer_enabled"))
        out.snifferEnabled = lenientTruth(*v);
    if (const Json *v = member("sniffer_override_destination"))
        out.snifferOverrideDestination = lenientTruth(*v);
    if (const Json *update = member("app_update"); update && update->is_object()) {
        const Json *revision = jsonMember(*update, "revision");
        const auto value = revision ? lenientInt(*revision) : std::nullopt;
        if (value && *value >= 1) {
            out.appUpdateRevision = value;
            if (const Json *urgency = jsonMember(*update, "urgency")) {
                const auto text = jsonText(*urgency);
                const QString lower = text ? text->toLower() : QString();
                if (lower == u"normal" || lower == u"urgent" || lower == u"critical")
                    out.appUpdateUrgency = lower;
            }
        }
    }
    if (const Json *v = member("app_messages_revision"))
        out.appMessagesRevision = lenientInt(*v);
    if (const Json *v = member("dl_catalog"); v && v->is_object())
        out.dlCatalog = parseDownloadCatalog(*v);
    return out;
}

} // namespace bw
