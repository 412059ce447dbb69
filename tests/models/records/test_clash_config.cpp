// The user's core settings: reading with the section fallbacks, writing in
// the core's key order, and the values pushed to a running core.

#include "models/records/clash_config.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

Json parse(const char *text) { return Json::parse(text); }

// Returns the keys in the order the object iterates them. This is useful for order checks because
// Json keeps insertion order, as the hosts check below shows.
std::vector<std::string> keysOf(const Json &j)
{
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

TEST(ClashConfigRead, EmptyObjectIsTheDefaults)
{
    auto c = clashConfigFromJson(Json::object());
    ASSERT_TRUE(c.has_value());
    // The whole-record comparison alone would still pass if a default changed on both sides, so
    // the values below are pinned one by one.
    EXPECT_EQ(*c, ClashConfig{});
    EXPECT_EQ(c->mixedPort, 7890);
    EXPECT_EQ(c->mode, Mode::rule);
    EXPECT_EQ(c->logLevel, LogLevel::error);
    EXPECT_EQ(c->keepAliveInterval, 30);
    EXPECT_TRUE(c->unifiedDelay);
    EXPECT_TRUE(c->tcpConcurrent);
    EXPECT_EQ(c->externalController, ExternalControllerStatus::close);
    // This name applies when there is no tun section at all. A section that is present but has no
    // usable device gets a different name, as the next test shows.
    EXPECT_EQ(c->tun.device, "Vornell");
    EXPECT_EQ(c->tun.dnsHijack, QList<QString>{"any:53"});
    // The proxy server lookup and the geosite:cn policy both default to the first ordinary name
    // server.
    EXPECT_EQ(c->dns.proxyServerNameserver.value(0), c->dns.nameserver.value(0));
    EXPECT_EQ(c->dns.nameserverPolicy.value("geosite:cn"), c->dns.nameserver.value(0));
    EXPECT_TRUE(c->geoXUrl.mmdb.endsWith("/geoip.metadb"));
}

TEST(ClashConfigRead, TolerantSections)
{
    // What an unreadable tun section turns into: the record's defaults, with only the device name
    // replaced.
    Tun fallback;
    fallback.device = "Brindlewave";

    // The check gets the parsed record, so each row looks only at the fields its input is about.
    struct Row
    {
        const char *name;
        const char *json;
        std::function<void(const ClashConfig &)> check;
    };
    const Row rows[] = {
        {"empty device takes the product's name", R"({"tun": {"device": "", "enable": true}})",
         [](const ClashConfig &c) {
             EXPECT_EQ(c.tun.device, "Brindlewave");
             // Only the empty device is replaced; the other values of the section are kept.
             EXPECT_TRUE(c.tun.enable);
         }},
        {"missing device too", R"({"tun": {"auto-route": true}})",
         [](const ClashConfig &c) {
             EXPECT_EQ(c.tun.device, "Brindlewave");
             EXPECT_TRUE(c.tun.autoRoute);
         }},
        {"a named device is kept", R"({"tun": {"device": "utun9"}})",
         [](const ClashConfig &c) { EXPECT_EQ(c.tun.device, "utun9"); }},
        {"unknown stack gives TUN off on the product's device", R"({"tun": {"enable": true, "stack": "lwip"}})",
         [fallback](const ClashConfig &c) { EXPECT_EQ(c.tun, fallback); }},
        {"dns mode without its hyphen makes the whole section the defaults",
         R"({"dns": {"enhanced-mode": "fakeip", "listen": "0.0.0.0:53"}})",
         [](const ClashConfig &c) { EXPECT_EQ(c.dns, Dns{}); }},
        {"a readable dns section is taken",
         R"({"dns": {"enhanced-mode": "redir-host", "fallback-filter": {"geoip-code": "US"}}})",
         [](const ClashConfig &c) {
             // A section may be partial: geoip-code was given and is taken, while geosite was
             // absent and keeps its default.
             EXPECT_EQ(c.dns.enhancedMode, DnsMode::redirHost);
             EXPECT_EQ(c.dns.fallbackFilter.geoipCode, "US");
             EXPECT_EQ(c.dns.fallbackFilter.geosite, QList<QString>{"gfw"});
         }},
        {"a geo location that is not a text makes all defaults", R"({"geox-url": {"mmdb": 5, "asn": "x"}})",
         [](const ClashConfig &c) { EXPECT_EQ(c.geoXUrl, GeoXUrl{}); }},
        {"find-process-mode other than off reads always", R"({"find-process-mode": "strict"})",
         [](const ClashConfig &c) { EXPECT_EQ(c.findProcessMode, FindProcessMode::always); }},
        {"find-process-mode off", R"({"find-process-mode": "off"})",
         [](const ClashConfig &c) { EXPECT_EQ(c.findProcessMode, FindProcessMode::off); }},
        {"fractions of ports are dropped, null takes the default", R"({"mixed-port": 7891.9, "socks-port": null})",
         [](const ClashConfig &c) {
             // The fraction is cut off and not rounded: 7891.9 gives 7891, where rounding would
             // give 7892.
             EXPECT_EQ(c.mixedPort, 7891);
             EXPECT_EQ(c.socksPort, 0);
         }},
        {"controller open", R"({"external-controller": "127.0.0.1:9090"})",
         [](const ClashConfig &c) { EXPECT_EQ(c.externalController, ExternalControllerStatus::open); }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        auto c = clashConfigFromJson(parse(row.json));
        // Has to be fatal, because the next line dereferences the result.
        ASSERT_TRUE(c.has_value()) << c.error().text().toStdString();
        row.check(*c);
    }
}

TEST(ClashConfigRead, Failures)
{
    // Tolerance ends at the type of a section: an unknown DNS mode inside an object falls back to
    // defaults, but a text in place of the dns object fails the whole read. Values are not
    // converted either, so "7890" is no port and 1 is no switch. Names must match exactly, so
    // "Rule" is refused, and a controller address other than the accepted local one is an error
    // and is not read as closed.
    const char *rows[] = {
        R"({"external-controller": "1.2.3.4:9090"})",
        R"({"external-controller": "0.0.0.0:9090"})",
        R"({"mode": "Rule"})",
        R"({"log-level": "verbose"})",
        R"({"geodata-loader": "fast"})",
        R"({"mixed-port": "7890"})",
        R"({"allow-lan": 1})",
        R"({"tun": []})",
        R"({"dns": "none"})",
        R"({"geox-url": 3})",
        R"({"rule": ["MATCH,DIRECT", 1]})",
        R"({"hosts": {"a": 1}})",
        R"({"global-ua": 7})",
        R"({"proxy-groups": [{"name": "G", "type": "Selector"}]})",
    };
    for (const char *json : rows) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(clashConfigFromJson(parse(json)).has_value());
    }
}

TEST(ClashConfigWrite, EveryKeyInOrderAndRoundTrip)
{
    ClashConfig c;
    // An absent value still has to be written as a null under its key, and must come back as
    // absent.
    c.globalUa = std::nullopt;
    // Inserted in reverse alphabetical order, so a writer or map that sorts its keys would fail
    // the order check below.
    c.hosts.insert("b.example", "10.0.0.2");
    c.hosts.insert("a.example", "10.0.0.1");
    c.externalController = ExternalControllerStatus::open;
    c.findProcessMode = FindProcessMode::off;
    const Json j = clashConfigToJson(c);
    // The exact list fixes both the order and the set of keys: one that is missing, added or moved
    // fails here.
    EXPECT_EQ(keysOf(j),
              (std::vector<std::string>{"mixed-port", "socks-port", "port", "redir-port", "tproxy-port", "mode",
                                        "allow-lan", "log-level", "ipv6", "find-process-mode",
                                        "keep-alive-interval", "unified-delay", "tcp-concurrent", "tun", "dns",
                                        "geox-url", "geodata-loader", "proxy-groups", "rule", "global-ua",
                                        "external-controller", "hosts"}));
    EXPECT_TRUE(j["global-ua"].is_null());
    // The status is an on or off choice in the record but an address in the JSON: open becomes the
    // local address and close becomes an empty text.
    EXPECT_EQ(j["external-controller"], "127.0.0.1:9090");
    EXPECT_EQ(j["find-process-mode"], "off");
    EXPECT_EQ(j["dns"]["enhanced-mode"], "fake-ip");
    EXPECT_EQ(keysOf(j["hosts"]), (std::vector<std::string>{"b.example", "a.example"}));
    EXPECT_EQ(keysOf(j["dns"]["nameserver-policy"]).at(2), "geosite:cn");
    EXPECT_EQ(keysOf(j["tun"]),
              (std::vector<std::string>{"enable", "device", "auto-route", "stack", "dns-hijack", "route-address"}));

    auto back = clashConfigFromJson(j);
    ASSERT_TRUE(back.has_value());
    // Together with the non-default values set above, this shows that the reader understands
    // everything the writer produces, including the null and the off mode.
    EXPECT_EQ(*back, c);
    EXPECT_EQ(clashConfigToJson(ClashConfig{})["external-controller"], "");
}

TEST(ProxyGroupJson, RoundTripAndStrictType)
{
    ProxyGroup g;
    g.name = "Auto";
    g.type = GroupType::URLTest;
    g.proxies = QList<QString>{"a", "b"};
    g.interval = 300;
    // Written under the key "expected-filter", as checked below, which is easily confused with the
    // separate expected-status.
    g.excludeFilter = "(?i)expire";
    // Kept as a Json value because it may be a text such as "200/302" or a plain number such as
    // 204, and each must keep its type.
    g.expectedStatus = Json("200/302");
    g.hidden = false;
    const Json j = proxyGroupToJson(g);
    EXPECT_EQ(j["type"], "url-test");
    EXPECT_EQ(j["expected-filter"], "(?i)expire");
    EXPECT_TRUE(j["use"].is_null());
    // Every key is written even though only a few fields were set; unset ones, such as use, appear
    // as null.
    EXPECT_EQ(j.size(), 15u);
    auto back = proxyGroupFromJson(j);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, g);

    // The type must be spelled as in the JSON, "url-test" and "select", and not as the enumerator.
    // Name and type are both required, and a proxies list may hold only texts.
    const char *bad[] = {
        R"({"name": "G", "type": "URLTest"})",
        R"({"name": "G", "type": "Select"})",
        R"({"name": "G"})",
        R"({"type": "select"})",
        R"({"name": "G", "type": "select", "proxies": [1]})",
    };
    for (const char *json : bad) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(proxyGroupFromJson(parse(json)).has_value());
    }
    auto status = proxyGroupFromJson(parse(R"({"name": "G", "type": "relay", "expected-status": 204})"));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->expectedStatus, Json(204));
}

TEST(UpdateParams, DerivedFromThePatch)
{
    // The controller is opened and a route address is set so that the derivation has something to
    // override; the port, the mode and the TUN switch must pass through unchanged.
    ClashConfig patch;
    patch.mixedPort = 7999;
    patch.mode = Mode::global;
    patch.externalController = ExternalControllerStatus::open;
    patch.tun.routeAddress = {"10.0.0.0/8"};
    patch.tun.enable = true;

    // Both route modes must give the same result here: automatic routing on and the patch's own
    // route address removed.
    for (RouteMode route : {RouteMode::bypassPrivate, RouteMode::config}) {
        SCOPED_TRACE(enumText(route).toStdString());
        const UpdateParams signedIn = deriveUpdateParams(patch, route, AuthState::authenticated);
        // The signed-in state forces the controller closed although the patch asks for open.
        EXPECT_EQ(signedIn.externalController, ExternalControllerStatus::close);
        EXPECT_TRUE(signedIn.tun.autoRoute);
        EXPECT_TRUE(signedIn.tun.routeAddress.isEmpty());
        EXPECT_TRUE(signedIn.tun.enable);
        EXPECT_EQ(signedIn.mixedPort, 7999);
        EXPECT_EQ(signedIn.mode, Mode::global);

        const Json j = updateParamsToJson(signedIn);
        // This is a smaller set than the full configuration and in its own order, with tun first.
        // There is no dns, hosts or rule key in it.
        EXPECT_EQ(keysOf(j), (std::vector<std::string>{"tun", "mixed-port", "allow-lan", "find-process-mode", "mode",
                                                       "log-level", "ipv6", "tcp-concurrent", "external-controller",
                                                       "unified-delay"}));
        EXPECT_EQ(j["external-controller"], "");
        EXPECT_EQ(j["tun"]["auto-route"], true);

        // Only the authenticated state closes the controller. Unknown counts like signed out, so
        // the patch's choice stands.
        for (AuthState other : {AuthState::unauthenticated, AuthState::unknown})
            EXPECT_EQ(deriveUpdateParams(patch, route, other).externalController, ExternalControllerStatus::open);
    }
}

TEST(ClashConfigPatch, SetTunEnabledKeepsTheRest)
{
    ClashConfig patch;
    patch.mixedPort = 1234;
    patch.tun.device = "utun7";
    // setTunEnabledInPatch returns a function that maps one configuration to another, so the
    // change can be handed on and applied later.
    const ClashConfig on = setTunEnabledInPatch(true)(patch);
    EXPECT_TRUE(on.tun.enable);
    ClashConfig expected = patch;
    expected.tun.enable = true;
    EXPECT_EQ(on, expected);
    // Also shows that the first call left its input alone: patch must still have TUN off to equal
    // this result.
    EXPECT_EQ(setTunEnabledInPatch(false)(on), patch);
}

} // namespace
