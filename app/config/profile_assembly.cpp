/*
 * Merges the user's core settings, the added rules and per-profile provider paths into the
 * document read from the core. makeRealProfile works on a copy of that document: plain settings
 * replace the profile's values, while sections such as hosts and tun are changed in place and keep
 * their other keys. DNS depends on the override switch and on whether the profile turned its own
 * on. Rules come last, added ones ahead of the profile's. The background variant runs the same
 * merge on a pool and then wipes its input.
 */
#include "config/profile_assembly.h"

#include "platform/secret_json.h"

#include "config/config_injections.h"
#include "models/values/enum_support.h"
#include "models/values/record_json.h"
#include "platform/background.h"
#include "rules/parsed_rule.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

namespace bw {

namespace {

std::string nameOf(auto e)
{
    return std::string(memberName(e));
}

Json stringList(const QList<QString> &items)
{
    Json list = Json::array();
    for (const QString &item : items)
        list.push_back(toStd(item));
    return list;
}

// "a, b" names two entries; a value without separators, or of separators
// only, stays the text it was.
Json splitHostValue(const QString &value)
{
    static const QRegularExpression separators(QStringLiteral("[, ;]+"));
    // "a; b" becomes the list ["a", "b"], while "a" stays plain text.
    const QStringList entries = value.split(separators, Qt::SkipEmptyParts);
    if (entries.size() > 1)
        return stringList(entries);
    return toStd(value);
}

// Replaces anything that is not a map, null included, with an empty one. The reference points into
// doc, so finish with it before adding another key to doc, which can move the stored values.
Json &mapAt(Json &doc, const char *key)
{
    Json &slot = doc[key];
    if (!slot.is_object())
        slot = Json::object();
    return slot;
}

// Other keys of the profile's tun section stay.
void writeTun(Json &doc, const Tun &tun)
{
    Json &section = mapAt(doc, "tun");
    section["enable"] = tun.enable;
    section["device"] = toStd(tun.device);
    section["dns-hijack"] = stringList(tun.dnsHijack);
    section["stack"] = nameOf(tun.stack);
    section["route-address"] = stringList(tun.routeAddress);
    section["auto-route"] = tun.autoRoute;
}

// Sniffer ports may be numbers or ranges, so all are made text: [443, "8080-8880"] becomes ["443",
// "8080-8880"].
void textifySnifferPorts(Json &doc)
{
    const auto sniffer = doc.find("sniffer");
    if (sniffer == doc.end() || !sniffer->is_object())
        return;
    const auto sniff = sniffer->find("sniff");
    if (sniff == sniffer->end() || !sniff->is_object())
        return;
    for (auto &protocol : sniff->items()) {
        Json &entry = protocol.value();
        if (!entry.is_object())
            continue;
        const auto ports = entry.find("ports");
        if (ports == entry.end() || !ports->is_array())
            continue;
        Json texts = Json::array();
        for (const Json &port : *ports)
            texts.push_back(port.is_string() ? port.get<std::string>() : port.dump());
        *ports = std::move(texts);
    }
}

void writeProviderPaths(Json &doc, const char *key, const QString &providersDir, const char *kind)
{
    const auto providers = doc.find(key);
    if (providers == doc.end() || !providers->is_object())
        return;
    for (auto &item : providers->items()) {
        Json &entry = item.value();
        if (!entry.is_object())
            continue;
        const auto type = entry.find("type");
        const auto url = entry.find("url");
        // Only http providers with a text URL get a path; others keep what they have.
        if (type == entry.end() || *type != "http" || url == entry.end() || !url->is_string())
            continue;
        // Named after the URL's hash, so the same URL gives the same file and a changed one gives
        // a new file.
        const QString file = md5Hex(fromStd(url->get<std::string>()));
        entry["path"] = toStd(QDir(providersDir).filePath(QLatin1String(kind) + QLatin1Char('/') + file));
    }
}

void writeDns(Json &doc, const MakeRealProfileState &state)
{
    Json &dns = mapAt(doc, "dns");
    const auto enable = dns.find("enable");
    const bool profileDnsOn = enable != dns.end() && *enable == true;
    // The profile's section survives only when it is on and the override is off; otherwise the
    // settings replace it whole.
    if (state.overrideDns || !profileDnsOn) {
        // A copy, so the server appended below does not change the settings in state.
        Dns settings = state.realPatchConfig.dns;
        if (!profileDnsOn)
            settings.nameserver.append(QStringLiteral("system://"));
        dns = toJson(settings);
        // Written over whatever toJson put there, so that several servers in one value become a
        // list.
        Json policy = Json::object();
        for (const auto &[name, value] : state.realPatchConfig.dns.nameserverPolicy)
            policy[toStd(name)] = splitHostValue(value);
        dns["nameserver-policy"] = std::move(policy);
    }
    if (state.appendSystemDns) {
        Json nameservers = dns.contains("nameserver") && dns["nameserver"].is_array() ? dns["nameserver"]
                                                                                       : Json::array();
        // Appended only when absent, as the branch above or the profile may have added it already.
        if (std::find(nameservers.begin(), nameservers.end(), Json("system://")) == nameservers.end()) {
            nameservers.push_back("system://");
            dns["nameserver"] = std::move(nameservers);
        }
    }
}

// Entries that are not text are written as their JSON, so the number 5 becomes "5"; a value that
// is not a list gives no entries.
QList<QString> textList(const Json &value)
{
    QList<QString> out;
    if (!value.is_array())
        return out;
    for (const Json &item : value)
        out.append(item.is_string() ? fromStd(item.get<std::string>()) : fromStd(item.dump()));
    return out;
}

bool targetsMatch(const ParsedRule &rule)
{
    return rule.ruleTarget && rule.ruleTarget->toUpper() == QLatin1String("MATCH");
}

// Added rules aimed at MATCH follow the profile's own catch-all.
QList<QString> mergedRules(const QList<QString> &profileRules, const QList<Rule> &addedRules)
{
    if (addedRules.isEmpty())
        return profileRules;
    QList<ParsedRule> parsed;
    parsed.reserve(addedRules.size());
    bool anyMatch = false;
    for (const Rule &rule : addedRules) {
        parsed.append(parseRule(rule.value));
        anyMatch = anyMatch || targetsMatch(parsed.last());
    }
    std::optional<QString> finalTarget;
    if (anyMatch) {
        // Searched from the end, so the last usable MATCH line decides. With "MATCH,Proxy" there,
        // an added "DOMAIN,a.com,MATCH" is written as "DOMAIN,a.com,Proxy".
        for (auto it = profileRules.crbegin(); it != profileRules.crend(); ++it) {
            const ParsedRule line = parseRule(*it);
            if (line.ruleAction == RuleAction::MATCH && line.ruleTarget && !line.ruleTarget->isEmpty()) {
                finalTarget = line.ruleTarget;
                break;
            }
        }
    }
    QList<QString> out;
    out.reserve(addedRules.size() + profileRules.size());
    for (qsizetype i = 0; i < addedRules.size(); ++i) {
        // Without a catch-all in the profile the added rule goes in as written, MATCH target
        // included.
        if (finalTarget && targetsMatch(parsed[i])) {
            ParsedRule retargeted = parsed[i];
            retargeted.ruleTarget = finalTarget;
            out.append(formatRule(retargeted));
        } else {
            out.append(addedRules[i].value);
        }
    }
    // Added rules come first because the core takes the first rule that matches.
    out.append(profileRules);
    return out;
}

} // namespace

QString profileProvidersDirPath(const QString &profilesPath, qint64 profileId)
{
    return QDir(QDir(profilesPath).filePath(QStringLiteral("providers"))).filePath(QString::number(profileId));
}

Json makeRealProfile(const MakeRealProfileState &state)
{
    const ClashConfig &c = state.realPatchConfig;
    // A copy, since state is const here; anything but a map starts as an empty document.
    Json doc = state.rawConfig.is_object() ? state.rawConfig : Json::object();

    doc["external-controller"] = std::string(wireName(c.externalController));
    doc["external-ui"] = "";
    doc["interface-name"] = "";
    doc["external-ui-url"] = "";
    doc["tcp-concurrent"] = c.tcpConcurrent;
    doc["unified-delay"] = c.unifiedDelay;
    doc["ipv6"] = c.ipv6;
    doc["log-level"] = nameOf(c.logLevel);
    // Written with 0 first only to fix their place ahead of the ports below.
    doc["port"] = 0;
    doc["socks-port"] = 0;
    doc["keep-alive-interval"] = c.keepAliveInterval;
    doc["mixed-port"] = c.mixedPort;
    doc["port"] = c.port;
    doc["socks-port"] = c.socksPort;
    doc["redir-port"] = c.redirPort;
    doc["tproxy-port"] = c.tproxyPort;
    doc["find-process-mode"] = nameOf(c.findProcessMode);
    doc["allow-lan"] = c.allowLan;
    doc["mode"] = nameOf(c.mode);
    writeTun(doc, c.tun);
    doc["geodata-loader"] = nameOf(c.geodataLoader);
    textifySnifferPorts(doc);
    mapAt(doc, "profile")["store-selected"] = false;

    const QString providersDir = profileProvidersDirPath(state.profilesPath, state.profileId);
    writeProviderPaths(doc, "proxy-providers", providersDir, "proxies");
    writeProviderPaths(doc, "rule-providers", providersDir, "rules");

    Json geo = Json::object();
    geo["mmdb"] = toStd(c.geoXUrl.mmdb);
    geo["asn"] = toStd(c.geoXUrl.asn);
    geo["geoip"] = toStd(c.geoXUrl.geoip);
    geo["geosite"] = toStd(c.geoXUrl.geosite);
    doc["geox-url"] = std::move(geo);
    doc["global-ua"] = toStd(c.globalUa.value_or(state.defaultUA));

    Json &hosts = mapAt(doc, "hosts");
    for (const auto &[name, value] : c.hosts)
        hosts[toStd(name)] = splitHostValue(value);

    writeDns(doc, state);

    QList<QString> profileRules;
    if (const auto rules = doc.find("rules"); rules != doc.end()) {
        profileRules = textList(*rules);
        // Removed and written anew so that "rules" ends up as the last key; its entries were
        // copied out first.
        doc.erase(rules);
    }
    doc["rules"] = stringList(mergedRules(profileRules, state.addedRules));
    return doc;
}

QCoro::Task<Json> makeRealProfileInBackground(MakeRealProfileState state)
{
    // Mutable so that the job can wipe rawConfig, which it owns, after the merge has copied from
    // it.
    auto job = [state = std::move(state)]() mutable {
        Json real = makeRealProfile(state);
        // The profile read from the core, copied into the result: this copy
        // of its passwords goes here.
        zeroJson(state.rawConfig);
        return real;
    };
    co_return co_await backgroundPool().run(std::move(job));
}

} // namespace bw
