#include "rules/internal_network.h"

namespace bw {

namespace {

QString internalKey(const QString &suffix)
{
    return QStringLiteral("+.") + suffix.toLower();
}

bool dnsSwitchedOff(const Json &dns)
{
    const auto it = dns.find("enable");
    return it != dns.end() && it->is_boolean() && !it->get<bool>();
}

// Appends "+.<suffix>" for every suffix not yet listed, ignoring case, also
// against entries appended before.
bool extendFilter(QList<QString> &filter, const QList<QString> &suffixes)
{
    bool grew = false;
    for (const QString &suffix : suffixes) {
        const QString entry = internalKey(suffix);
        const bool present = std::any_of(filter.cbegin(), filter.cend(), [&](const QString &e) {
            return e.compare(entry, Qt::CaseInsensitive) == 0;
        });
        if (!present) {
            filter.append(entry);
            grew = true;
        }
    }
    return grew;
}

QString jsonAsText(const Json &v)
{
    return v.is_string() ? fromStd(v.get<std::string>()) : fromStd(v.dump());
}

} // namespace

Json *dnsSectionOf(Json &config)
{
    if (!config.is_object())
        return nullptr;
    const auto it = config.find("dns");
    if (it == config.end() || !it->is_object())
        return nullptr;
    return &*it;
}

void addInternalNameserverPolicy(Json &config, const QList<QString> &suffixes)
{
    if (suffixes.isEmpty())
        return;
    Json *dns = dnsSectionOf(config);
    if (!dns || dnsSwitchedOff(*dns))
        return;
    const auto current = dns->find("nameserver-policy");
    Json policy = current != dns->end() && current->is_object() ? *current : Json::object();
    bool added = false;
    for (const QString &suffix : suffixes) {
        const std::string key = toStd(internalKey(suffix));
        if (!policy.contains(key)) {
            policy[key] = Json::array({"system://"});
            added = true;
        }
    }
    if (added)
        (*dns)["nameserver-policy"] = std::move(policy);
}

void addInternalFakeIpFilter(Json &config, const QList<QString> &suffixes)
{
    if (suffixes.isEmpty())
        return;
    Json *dns = dnsSectionOf(config);
    if (!dns || dnsSwitchedOff(*dns))
        return;
    const auto mode = dns->find("fake-ip-filter-mode");
    if (mode != dns->end() && jsonAsText(*mode).toLower() == QLatin1String("rule"))
        return;
    QList<QString> filter;
    const auto current = dns->find("fake-ip-filter");
    if (current != dns->end() && current->is_array())
        for (const Json &e : *current)
            filter.append(jsonAsText(e));
    if (extendFilter(filter, suffixes)) {
        Json list = Json::array();
        for (const QString &e : filter)
            list.push_back(toStd(e));
        (*dns)["fake-ip-filter"] = std::move(list);
    }
}

OrderedMap<QString, QString> addInternalNameserverPolicyToDns(const OrderedMap<QString, QString> &policy,
                                                              const InternalNetworkInjection &injection)
{
    if (injection.suffixes.isEmpty() || !injection.useSystemDns)
        return policy;
    OrderedMap<QString, QString> out = policy;
    for (const QString &suffix : injection.suffixes) {
        const QString key = internalKey(suffix);
        if (!out.contains(key))
            out.insert(key, QStringLiteral("system://"));
    }
    return out;
}

QList<QString> addInternalFakeIpFilterToDns(const QList<QString> &filter, const InternalNetworkInjection &injection)
{
    if (injection.suffixes.isEmpty())
        return filter;
    QList<QString> out = filter;
    extendFilter(out, injection.suffixes);
    return out;
}

} // namespace bw
