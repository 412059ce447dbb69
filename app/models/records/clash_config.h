#pragma once

// The user's own core settings and the records of the core's configuration
// format. Their JSON form uses the core's kebab-case keys, in declaration
// order, so a written record reads like the matching part of the core's
// document.

#include "models/records/enums_account.h"
#include "models/records/enums_core_link.h"
#include "models/records/enums_settings.h"
#include "models/values/ordered_map.h"
#include "models/values/record_json.h"

#include <functional>

namespace bw {

// The name the product gives the virtual interface when a stored TUN section
// names none.
inline constexpr auto kProductTunDevice = "Brindlewave";

struct Tun
{
    bool enable = false;
    QString device = QStringLiteral("Vornell");
    bool autoRoute = false;
    TunStack stack = TunStack::mixed;
    QList<QString> dnsHijack{QStringLiteral("any:53")};
    QList<QString> routeAddress;
    bool operator==(const Tun &) const = default;
};
BOOST_DESCRIBE_STRUCT(Tun, (), (enable, device, autoRoute, stack, dnsHijack, routeAddress))

struct FallbackFilter
{
    bool geoip = true;
    QString geoipCode = QStringLiteral("CN");
    QList<QString> geosite{QStringLiteral("gfw")};
    QList<QString> ipcidr{QStringLiteral("240.0.0.0/4")};
    QList<QString> domain{QStringLiteral("+.google.com"), QStringLiteral("+.facebook.com"),
                          QStringLiteral("+.youtube.com")};
    bool operator==(const FallbackFilter &) const = default;
};
BOOST_DESCRIBE_STRUCT(FallbackFilter, (), (geoip, geoipCode, geosite, ipcidr, domain))

namespace dns_defaults {
inline QString primaryDoh() { return QStringLiteral("https://doh.pub/dns-query"); }
} // namespace dns_defaults

struct Dns
{
    bool enable = true;
    QString listen = QStringLiteral("0.0.0.0:1053");
    bool preferH3 = false;
    bool useHosts = true;
    bool useSystemHosts = true;
    bool respectRules = false;
    bool ipv6 = false;
    QList<QString> defaultNameserver{QStringLiteral("223.5.5.5")};
    DnsMode enhancedMode = DnsMode::fakeIp;
    QString fakeIpRange = QStringLiteral("198.18.0.1/16");
    QList<QString> fakeIpFilter{QStringLiteral("*.lan"), QStringLiteral("localhost.ptlogin2.qq.com")};
    OrderedMap<QString, QString> nameserverPolicy{
        {QStringLiteral("www.baidu.com"), QStringLiteral("114.114.114.114")},
        {QStringLiteral("+.corp.example.com"), QStringLiteral("10.0.0.1")},
        {QStringLiteral("geosite:cn"), dns_defaults::primaryDoh()},
    };
    QList<QString> nameserver{dns_defaults::primaryDoh(), QStringLiteral("https://dns.alidns.com/dns-query")};
    QList<QString> fallback{QStringLiteral("tls://8.8.4.4"), QStringLiteral("tls://1.1.1.1")};
    QList<QString> proxyServerNameserver{dns_defaults::primaryDoh()};
    FallbackFilter fallbackFilter;
    bool operator==(const Dns &) const = default;
};
BOOST_DESCRIBE_STRUCT(Dns, (),
                      (enable, listen, preferH3, useHosts, useSystemHosts, respectRules, ipv6, defaultNameserver,
                       enhancedMode, fakeIpRange, fakeIpFilter, nameserverPolicy, nameserver, fallback,
                       proxyServerNameserver, fallbackFilter))

// Download locations of the core's four geo data files.
struct GeoXUrl
{
    QString mmdb = QStringLiteral("https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geoip.metadb");
    QString asn =
        QStringLiteral("https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/GeoLite2-ASN.mmdb");
    QString geoip = QStringLiteral("https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geoip.dat");
    QString geosite =
        QStringLiteral("https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geosite.dat");
    bool operator==(const GeoXUrl &) const = default;
};
BOOST_DESCRIBE_STRUCT(GeoXUrl, (), (mmdb, asn, geoip, geosite))

// One proxy group of a core configuration.
struct ProxyGroup
{
    QString name;
    GroupType type = GroupType::Selector;
    std::optional<QList<QString>> proxies;
    std::optional<QList<QString>> use;
    std::optional<qint64> interval;
    std::optional<bool> lazy;
    std::optional<QString> url;
    std::optional<qint64> timeout;
    std::optional<qint64> maxFailedTimes;
    std::optional<QString> filter;
    std::optional<QString> excludeFilter;
    std::optional<QString> excludeType;
    // A number or a text, kept as given.
    std::optional<Json> expectedStatus;
    std::optional<bool> hidden;
    std::optional<QString> icon;
};
BOOST_DESCRIBE_STRUCT(ProxyGroup, (),
                      (name, type, proxies, use, interval, lazy, url, timeout, maxFailedTimes, filter, excludeFilter,
                       excludeType, expectedStatus, hidden, icon))
BW_DEEP_EQUALITY(ProxyGroup)

struct ClashConfig
{
    qint64 mixedPort = 7890;
    qint64 socksPort = 0;
    qint64 port = 0;
    qint64 redirPort = 0;
    qint64 tproxyPort = 0;
    Mode mode = Mode::rule;
    bool allowLan = false;
    LogLevel logLevel = LogLevel::error;
    bool ipv6 = false;
    FindProcessMode findProcessMode = FindProcessMode::always;
    qint64 keepAliveInterval = 30;
    bool unifiedDelay = true;
    bool tcpConcurrent = true;
    Tun tun;
    Dns dns;
    GeoXUrl geoXUrl;
    GeodataLoader geodataLoader = GeodataLoader::memconservative;
    QList<ProxyGroup> proxyGroups;
    QList<QString> rule;
    std::optional<QString> globalUa;
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    OrderedMap<QString, QString> hosts;
    bool operator==(const ClashConfig &) const = default;
};
BOOST_DESCRIBE_STRUCT(ClashConfig, (),
                      (mixedPort, socksPort, port, redirPort, tproxyPort, mode, allowLan, logLevel, ipv6,
                       findProcessMode, keepAliveInterval, unifiedDelay, tcpConcurrent, tun, dns, geoXUrl,
                       geodataLoader, proxyGroups, rule, globalUa, externalController, hosts))

// The settings a running core takes without a restart.
struct UpdateParams
{
    Tun tun;
    qint64 mixedPort = 7890;
    bool allowLan = false;
    FindProcessMode findProcessMode = FindProcessMode::always;
    Mode mode = Mode::rule;
    LogLevel logLevel = LogLevel::error;
    bool ipv6 = false;
    bool tcpConcurrent = true;
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    bool unifiedDelay = true;
    bool operator==(const UpdateParams &) const = default;
};
BOOST_DESCRIBE_STRUCT(UpdateParams, (),
                      (tun, mixedPort, allowLan, findProcessMode, mode, logLevel, ipv6, tcpConcurrent,
                       externalController, unifiedDelay))

// ---------------------------------------------------------------------------
// Tolerant section readers: given an object they never fail.

// A stored TUN section; an empty or missing device becomes the product's name,
// and an unreadable section falls back to TUN off on that device.
Tun defaultTunSection(const Json &section);
// A stored DNS section, or the defaults when it cannot be read.
Dns defaultDnsSection(const Json &section);
// Stored geo data locations, or the defaults when they cannot be read.
GeoXUrl defaultGeoXUrls(const Json &section);

namespace clash_codecs {
bool readFindProcessMode(const Json &value, ClashConfig &record, JsonError &err);
bool readTunSection(const Json &value, ClashConfig &record, JsonError &err);
bool readDnsSection(const Json &value, ClashConfig &record, JsonError &err);
bool readGeoXSection(const Json &value, ClashConfig &record, JsonError &err);
Json writeFindProcessMode(const ClashConfig &record);
Json writeTun(const ClashConfig &record);
Json writeDns(const ClashConfig &record);
Json writeGeoX(const ClashConfig &record);
bool readGroupType(const Json &value, ProxyGroup &record, JsonError &err);
Json writeGroupType(const ProxyGroup &record);
} // namespace clash_codecs

template <>
struct JsonRecord<Tun> : KebabCaseJson
{
};

template <>
struct JsonRecord<FallbackFilter> : KebabCaseJson
{
};

template <>
struct JsonRecord<Dns> : KebabCaseJson
{
};

template <>
struct JsonRecord<GeoXUrl> : KebabCaseJson
{
};

template <>
struct JsonRecord<ProxyGroup> : JsonRecordDefaults
{
    static constexpr KeyStyle keyStyle = KeyStyle::kebabCase;
    // The core's format names the exclusion filter so.
    static constexpr std::array keys{KeyOverride{"excludeFilter", "expected-filter"}};
    static constexpr std::array required{std::string_view("name"), std::string_view("type")};
    static constexpr std::array fieldCodecs{
        FieldCodec<ProxyGroup>{"type", &clash_codecs::readGroupType, &clash_codecs::writeGroupType}};
};

template <>
struct JsonRecord<ClashConfig> : JsonRecordDefaults
{
    static constexpr KeyStyle keyStyle = KeyStyle::kebabCase;
    static constexpr std::array keys{KeyOverride{"geoXUrl", "geox-url"}};
    static constexpr std::array fieldCodecs{
        FieldCodec<ClashConfig>{"findProcessMode", &clash_codecs::readFindProcessMode,
                                &clash_codecs::writeFindProcessMode},
        FieldCodec<ClashConfig>{"tun", &clash_codecs::readTunSection, &clash_codecs::writeTun},
        FieldCodec<ClashConfig>{"dns", &clash_codecs::readDnsSection, &clash_codecs::writeDns},
        FieldCodec<ClashConfig>{"geoXUrl", &clash_codecs::readGeoXSection, &clash_codecs::writeGeoX},
    };
};

template <>
struct JsonRecord<UpdateParams> : KebabCaseJson
{
};

// ---------------------------------------------------------------------------
// Readers and writers by name.

inline Expected<ClashConfig, JsonError> clashConfigFromJson(const Json &j) { return fromJson<ClashConfig>(j); }
inline Expected<Tun, JsonError> tunFromJson(const Json &j) { return fromJson<Tun>(j); }
inline Expected<Dns, JsonError> dnsFromJson(const Json &j) { return fromJson<Dns>(j); }
inline Expected<FallbackFilter, JsonError> fallbackFilterFromJson(const Json &j)
{
    return fromJson<FallbackFilter>(j);
}
inline Expected<GeoXUrl, JsonError> geoXUrlFromJson(const Json &j) { return fromJson<GeoXUrl>(j); }
inline Expected<ProxyGroup, JsonError> proxyGroupFromJson(const Json &j) { return fromJson<ProxyGroup>(j); }

inline Json clashConfigToJson(const ClashConfig &c) { return toJson(c); }
inline Json tunToJson(const Tun &t) { return toJson(t); }
inline Json dnsToJson(const Dns &d) { return toJson(d); }
inline Json fallbackFilterToJson(const FallbackFilter &f) { return toJson(f); }
inline Json geoXUrlToJson(const GeoXUrl &g) { return toJson(g); }
inline Json proxyGroupToJson(const ProxyGroup &g) { return toJson(g); }
inline Json updateParamsToJson(const UpdateParams &u) { return toJson(u); }

// Read-only views of the collections, for callers that only look.
inline const QList<QString> &tunDnsHijackView(const Tun &t) { return t.dnsHijack; }
inline const QList<QString> &tunRouteAddressView(const Tun &t) { return t.routeAddress; }
inline const OrderedMap<QString, QString> &dnsNameserverPolicyView(const Dns &d) { return d.nameserverPolicy; }

// ---------------------------------------------------------------------------
// Derived values.

// The TUN section as the core gets it: it always routes, and the route list
// is left to the core. The route mode is taken for the callers' sake and does
// not change the result.
Tun tunForCore(const Tun &tun, RouteMode routeMode);

// What is pushed to a running core. While a user is signed in the external
// controller stays closed, whatever the user's setting says.
UpdateParams deriveUpdateParams(const ClashConfig &patch, RouteMode routeMode, AuthState authState);

// An update for updateNotifierValue on the user's core settings: the same
// settings with TUN switched on or off.
std::function<ClashConfig(const ClashConfig &)> setTunEnabledInPatch(bool enable);

} // namespace bw
