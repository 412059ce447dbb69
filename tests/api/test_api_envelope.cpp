// Reading the service's reply envelope and its meta block.

#include "api/api_envelope.h"
#include "api/api_json_read.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace bw;

Json j(const char *text)
{
    return Json::parse(text);
}

TEST(ApiEnvelope, RecognisesAndParsesEnvelopes)
{
    struct Row
    {
        const char *body;
        bool envelope;
        bool keys;
        bool success;
    };
    // clang-format off
    const Row rows[] = {
        {R"({"code":"0","message":"ok"})",    true,  true,  true},
        {R"({"code":0,"message":""})",        true,  true,  true},
        {R"({"code":5})",                     false, false, false},
        {R"({"code":"zero","message":"x"})",  false, true,  false},
        {R"({"code":0,"message":7})",         false, true,  true},
        {R"([0,"ok"])",                       false, false, false},
    };
    // clang-format on
    for (const Row &row : rows) {
        SCOPED_TRACE(row.body);
        EXPECT_EQ(isEnvelope(j(row.body)), row.envelope);
        EXPECT_EQ(hasEnvelopeKeys(j(row.body)), row.keys);
        EXPECT_EQ(isSuccessEnvelope(j(row.body)), row.success);
    }

    int decoderCalls = 0;
    const ApiDecoder countIt = [&decoderCalls](const Json &v) {
        ++decoderCalls;
        return std::any(int(v.size()));
    };
    const RawApiEnvelope nullData = parseEnvelope(j(R"({"code":"12","message":"m","data":null})"), countIt);
    EXPECT_EQ(nullData.code, 12);
    EXPECT_FALSE(nullData.data.has_value());
    EXPECT_FALSE(nullData.meta.has_value());
    EXPECT_EQ(decoderCalls, 0);

    const auto typed = typedEnvelope<int>(parseEnvelope(j(R"({"code":0,"message":"","data":[1,2,3],"meta":{}})"), countIt));
    EXPECT_EQ(typed.data, 3);
    EXPECT_EQ(typed.meta, ApiMeta{});

    const ApiDecoder throwing = [](const Json &) -> std::any { throw std::runtime_error("bad data"); };
    EXPECT_THROW(parseEnvelope(j(R"({"code":0,"message":"","data":{}})"), throwing), std::runtime_error);
    // Without a decoder the data stays JSON.
    const auto raw = typedEnvelope<Json>(parseEnvelope(j(R"({"code":true,"message":"","data":{"a":1}})"), {}));
    EXPECT_EQ(raw.code, -1);
    EXPECT_EQ(raw.data, j(R"({"a":1})"));
}

ApiMeta with(const std::function<void(ApiMeta &)> &set)
{
    ApiMeta meta;
    set(meta);
    return meta;
}

TEST(ApiEnvelope, ParsesEveryMetaKeyByItsRule)
{
    struct Row
    {
        const char *meta;
        std::optional<ApiMeta> expected; // nothing: the envelope is unusable
    };
    const auto none = std::optional<ApiMeta>();
    const Row rows[] = {
        {R"({"api_domains":["a.test","b.test"]})", with([](ApiMeta &m) { m.apiDomains = {"a.test", "b.test"}; })},
        {R"({"api_domains":"a.test"})", none},
        {R"({"api_domains":["a",1]})", none},
        {R"({"entry_server_ips":{"a":1}})", none},
        {R"({"default_region":7})", none},
        {R"({"default_region":"HK"})", with([](ApiMeta &m) { m.defaultRegion = "HK"; })},
        {R"({"register_urls":[{"label":"官网","url":"https://x.test"},{}]})",
         with([](ApiMeta &m) { m.registerUrls = QList<RegisterUrl>{{"官网", "https://x.test"}, {"", ""}}; })},
        {R"({"register_urls":[{"label":3}]})", none},
        {R"({"register_urls":["x"]})", none},
        {R"({"endpoint_catalog":{"site_urls":[1]}})", none},
        {R"({"endpoint_catalog":"x","dl_catalog":[]})", ApiMeta{}},
        {R"({"endpoint_catalog":{"version":"3","site_urls":[{"url":"https://a.test"},{"label":"no url"}]}})",
         with([](ApiMeta &m) { m.endpointCatalog = EndpointCatalog{3, 86400, {{"", "https://a.test"}}}; })},
        {R"({"server_time":"1700000000","subscription_revision":4.5,"failover_policy_revision":"x","app_messages_revision":9})",
         with([](ApiMeta &m) {
             m.serverTime = 1700000000;
             m.appMessagesRevision = 9;
         })},
        {R"({"failover_kill_switch":"No","smart_selection_allowed":"off","sniffer_enabled":2,"sniffer_override_destination":"YES"})",
         with([](ApiMeta &m) {
             m.failoverKillSwitch = false;
             m.snifferEnabled = true;
             m.snifferOverrideDestination = true;
         })},
        {R"({"failover_kill_switch":" true"})", ApiMeta{}},
        {R"({"tier_preference":"AUTO","windows_ipc_transport":"tcp","windows_ipc_telemetry_enabled":"true"})",
         with([](ApiMeta &m) { m.windowsIpcTransport = "tcp"; })},
        {R"({"tier_preference":"relay_first","windows_ipc_telemetry_enabled":false})", with([](ApiMeta &m) {
             m.tierPreference = "relay_first";
             m.windowsIpcTelemetryEnabled = false;
         })},
        {R"({"proxy_to_line_id_map":{"a":"7","b":0,"c":-2,"d":3}})",
         with([](ApiMeta &m) { m.proxyToLineIdMap = OrderedMap<QString, qint64>{{"a", 7}, {"d", 3}}; })},
        {R"({"proxy_to_protocol_map":{"a":" ss ","b":"SS","c":1,"d":"anytls"}})",
         with([](ApiMeta &m) { m.proxyToProtocolMap = OrderedMap<QString, QString>{{"a", "ss"}, {"d", "anytls"}}; })},
        {R"({"app_update":{"revision":0,"urgency":"urgent"}})", ApiMeta{}},
        {R"({"app_update":{"revision":"12","urgency":"URGENT"}})", with([](ApiMeta &m) {
             m.appUpdateRevision = 12;
             m.appUpdateUrgency = "urgent";
         })},
        {R"({"app_update":{"revision":2,"urgency":"soon"}})", with([](ApiMeta &m) { m.appUpdateRevision = 2; })},
        {R"({"dl_catalog":{"version":"","hosts":[{"host":"a.test","tier":1}]}})", ApiMeta{}},
        {R"({"dl_catalog":{"version":"v2","stall_kbps":1000,"stall_window_s":"2","min_progress":"0.9","hosts":[
              {"host":"Mirror.Example.TEST","tier":"3","site":"quenmoor","sni_bypass":1},
              {"host":"b.test:8443","tier":1},{"host":"c.test","tier":100},"d.test",
              {"host":"e.test","tier":99,"site":"other","sni_bypass":"yes"}]}})",
         with([](ApiMeta &m) {
             DownloadCatalog c;
             c.version = "v2";
             c.hosts = {{"mirror.example.test", 3, QString("quenmoor"), true}, {"e.test", 99, std::nullopt, false}};
             c.stall_kbps = 500;
             c.stall_window_s = 5;
             c.min_progress = 0.5;
             m.dlCatalog = c;
         })},
        {R"({"dl_catalog":{"version":"v3","hosts":[],"min_progress":"nan"}})", with([](ApiMeta &m) {
             DownloadCatalog c;
             c.version = "v3";
             m.dlCatalog = c;
         })},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.meta);
        if (!row.expected) {
            EXPECT_THROW(parseMeta(j(row.meta)), ApiFormatError);
            continue;
        }
        EXPECT_EQ(toText(parseMeta(j(row.meta))), toText(*row.expected));
        EXPECT_EQ(parseMeta(j(row.meta)), *row.expected);
    }
}

TEST(ApiEnvelope, ServedMapsAreCutAtTwoThousandEntries)
{
    Json map = Json::object();
    for (int i = 0; i < 2500; ++i)
        map["p" + std::to_string(i)] = i + 1;
    const ApiMeta meta = parseMeta(Json{{"proxy_to_line_id_map", map}});
    ASSERT_TRUE(meta.proxyToLineIdMap);
    EXPECT_EQ(meta.proxyToLineIdMap->size(), kMaxProxyMapEntries);
    EXPECT_EQ(meta.proxyToLineIdMap->value("p1999"), 2000);
    EXPECT_FALSE(meta.proxyToLineIdMap->contains("p2000"));
}

TEST(ApiEnvelope, CataloguesReadBackWhatTheyWrite)
{
    const DownloadCatalog full{"v1", {{"a.test", 2, QString("brindlewave"), true}, {"b.test", 1, std::nullopt, false}},
                               50, 10, 0.25};
    EXPECT_EQ(downloadCatalogToJson(full).dump(),
              R"({"version":"v1","hosts":[{"host":"a.test","tier":2,"site":"brindlewave","sni_bypass":true},)"
              R"({"host":"b.test","tier":1}],"stall_kbps":50,"stall_window_s":10,"min_progress":0.25})");
    EXPECT_EQ(parseDownloadCatalog(downloadCatalogToJson(full)), full);
    const DownloadCatalog bare{"v1", {}, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(downloadCatalogToJson(bare).dump(), R"({"version":"v1","hosts":[]})");

    const EndpointCatalog links{7, 600, {{"官网", "https://brindlewave.test/"}}};
    EXPECT_EQ(endpointCatalogToJson(links).dump(),
              R"({"version":7,"ttl_seconds":600,"site_urls":[{"label":"官网","url":"https://brindlewave.test/"}]})");
    EXPECT_EQ(parseEndpointCatalog(endpointCatalogToJson(links)), links);
    EXPECT_EQ(parseEndpointCatalog(Json::object()), EndpointCatalog{});
}

} // namespace
