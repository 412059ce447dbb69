/*
 * Adds sniffer settings, TUN bypass ranges and intranet handling to the core's configuration
 * document. Each injection edits the caller's document in place and catches its own failures, so
 * one that fails does not stop the others. The sniffer yields to a section that is already filled
 * in, while the bypass ranges are merged with the ones present. The intranet step touches the DNS
 * section itself but hands its routing rules back through the caller's list. Process-wide flags,
 * shared by the three, limit the success lines in the log.
 */
#include "config/config_injections.h"

#include "config/rule_sources.h"
#include "models/records/app_log.h"
#include "models/records/app_exception.h"
#include "rules/chain_injection.h"
#include "platform/crypto.h"
#include "platform/preferences.h"

#include <QSet>

#include <utility>

namespace bw {

namespace {

struct InjectionLogFlags
{
    bool sniffer = false;
    bool tunBypass = false;
    bool internalNetwork = false;
};

InjectionLogFlags &logFlags()
{
    static InjectionLogFlags flags;
    return flags;
}

bool preferenceOrTrue(const char *key)
{
    return preferences().getBool(QLatin1String(key)).value_or(true);
}

QString textOf(const Json &value)
{
    // Keeps an entry that is not a string by using its JSON text, so the number 42 becomes "42"
    // instead of raising a type error.
    return value.is_string() ? fromStd(value.get<std::string>()) : fromStd(value.dump());
}

// Entries must be written in lower case: they are looked up unchanged in a set of lower-cased
// ranges.
const char *const kTunBypassRanges[] = {"10.0.0.0/8",     "100.64.0.0/10",  "169.254.0.0/16",    "172.16.0.0/12",
                                        "192.168.0.0/16", "224.0.0.0/4",    "255.255.255.255/32"};

// The document's DNS section as a map that may be written: the map itself
// when it can be changed, else a copy put in its place.
Json *writableDnsSection(Json &document)
{
    Json *dns = dnsSectionOf(document);
    if (!dns)
        return nullptr;
    if (!isMutableMap(*dns)) {
        // The copy is taken before the assignment, which may replace the very value dns points to.
        // The pointer is then looked up again, since the old one no longer refers to the section
        // in the document.
        Json copy = *dns;
        document["dns"] = std::move(copy);
        dns = dnsSectionOf(document);
    }
    return dns;
}

} // namespace

void resetInjectionLogFlagsForTesting()
{
    logFlags() = {};
}

bool isMutableMap(Json &map)
{
    static constexpr auto kProbe = "__vornell_mut_probe__";
    if (!map.is_object())
        return false;
    try {
        map[kProbe] = true;
        map.erase(kProbe);
        return true;
    } catch (...) {
        // The write may have succeeded and only the removal thrown, so the probe is removed once
        // more before reporting the map as not writable.
        map.erase(kProbe);
        return false;
    }
}

void injectSniffer(Json &document)
{
    try {
        if (!preferenceOrTrue(kSnifferRemoteEnabledKey))
            return;
        // Only a map with entries blocks the injection. A document with an empty sniffer map, or a
        // sniffer that is not a map, has it replaced.
        if (hasSnifferSection(document))
            return;
        const bool overrideDestination = preferenceOrTrue(kSnifferOverrideDestinationKey);
        document["sniffer"] = buildSnifferConfig(overrideDestination);
        // std::exchange returns the old flag while setting it, so the line is logged the first
        // time and skipped afterwards.
        if (!std::exchange(logFlags().sniffer, true))
            appLog(overrideDestination ? QStringLiteral("[sniffer] injected (override=true)")
                                       : QStringLiteral("[sniffer] injected (override=false)"));
    } catch (const std::exception &error) {
        appLog(QStringLiteral("[sniffer] inject failed, fail-open: ") + QString::fromUtf8(error.what()),
               LogLevel::warning);
    }
}

void injectTunBypassRoutes(Json &document)
{
    try {
        const auto current = document.find("tun");
        // Works on a copy of the section and assigns it back at the end, so an error while the
        // list is being built leaves the document as it was. A missing section, or one that is not
        // a map, starts out empty.
        Json tun = current != document.end() && current->is_object() ? *current : Json::object();
        const auto excluded = tun.find("route-exclude-address");
        QList<QString> ranges;
        if (excluded != tun.end() && excluded->is_array())
            for (const Json &entry : *excluded)
                ranges.append(textOf(entry));
        QSet<QString> seen;
        for (const QString &range : ranges)
            seen.insert(range.toLower());
        for (const char *range : kTunBypassRanges) {
            const QString text = QLatin1String(range);
            if (!seen.contains(text)) {
                ranges.append(text);
                seen.insert(text);
            }
        }
        Json list = Json::array();
        for (const QString &range : ranges)
            list.push_back(toStd(range));
        tun["route-exclude-address"] = std::move(list);
        document["tun"] = std::move(tun);
        if (!std::exchange(logFlags().tunBypass, true))
            appLog(QStringLiteral("[tun-bypass] desktop: injected route-exclude-address (%1 entries: %2...)")
                       .arg(ranges.size())
                       .arg(QStringList(ranges.mid(0, 4)).join(QStringLiteral(", "))));
    } catch (const std::exception &error) {
        appLog(QStringLiteral("[tun-bypass] inject failed, fail-open: ") + QString::fromUtf8(error.what()),
               LogLevel::warning);
    }
}

QCoro::Task<InternalNetworkInjection> injectInternalNetwork(Json &document, QList<Rule> &addedRules)
{
    InternalNetworkSource *source = installedInternalNetworkSource().current();
    if (!source)
        co_return InternalNetworkInjection{};
    try {
        co_await source->ensureLoaded();
        const InternalNetworkSettings settings = source->settings();
        if (internalNetworkConfigIsEmpty(settings))
            co_return InternalNetworkInjection{};
        // The suffix test comes first, so without suffixes the DNS section is not even probed. A
        // document without a DNS section skips both DNS edits but still gets the rules below.
        if (!settings.domainSuffixes.isEmpty() && writableDnsSection(document)) {
            addInternalFakeIpFilter(document, settings.domainSuffixes);
            if (settings.useSystemDns)
                addInternalNameserverPolicy(document, settings.domainSuffixes);
        }
        const auto added = internalNetworkRules(addedRules, settings.domainSuffixes, settings.cidrs);
        // Throwing sends a rule error down the same logging path as other failures. DNS edits made
        // above stay in the document, although the result returned then is empty.
        if (!added)
            throw std::runtime_error(added.error().toStdString());
        if (!std::exchange(logFlags().internalNetwork, true))
            appLog(QStringLiteral("[internal-network] injected: %1 suffix(es), %2 cidr(s), system-dns=%3")
                       .arg(settings.domainSuffixes.size())
                       .arg(settings.cidrs.size())
                       .arg(settings.useSystemDns ? QStringLiteral("true") : QStringLiteral("false")));
        co_return InternalNetworkInjection{settings.domainSuffixes, settings.useSystemDns};
    } catch (...) {
        appLog(QStringLiteral("[internal-network] inject failed, fail-open: ") + exceptionText(std::current_exception()),
               LogLevel::warning);
    }
    co_return InternalNetworkInjection{};
}

Json buildSnifferConfig(bool overrideDestination)
{
    const auto protocol = [&](std::initializer_list<int> ports) {
        Json p = Json::object();
        p["ports"] = Json::array();
        for (int port : ports)
            p["ports"].push_back(port);
        // The override choice is written for each protocol as well as for the whole section, so
        // the two levels agree.
        p["override-destination"] = overrideDestination;
        return p;
    };
    Json sniff = Json::object();
    sniff["TLS"] = protocol({443, 8443});
    sniff["HTTP"] = protocol({80, 8080, 8880});

    Json s = Json::object();
    s["enable"] = true;
    s["override-destination"] = overrideDestination;
    s["force-dns-mapping"] = true;
    s["parse-pure-ip"] = true;
    s["sniff"] = std::move(sniff);
    // Connections to these keep the address they were opened with: a
    // rewritten destination breaks push notifications, the vendor's pinned
    // services, a smart-home cloud and a download service.
    s["skip-domain"] = Json::array({"+.push.apple.com", "+.apple.com", "Mijia Cloud", "dl.google.com"});
    return s;
}

bool hasSnifferSection(const Json &config)
{
    if (!config.is_object())
        return false;
    const auto it = config.find("sniffer");
    return it != config.end() && it->is_object() && !it->empty();
}

QString md5Hex(const QString &text)
{
    return crypto::toHex(crypto::md5(text.toUtf8()));
}

} // namespace bw
