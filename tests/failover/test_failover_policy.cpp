#include "failover/failover_policy.h"

#include "platform/clock.h"
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"

#include <gtest/gtest.h>

#include <functional>

using namespace bw;

namespace {

class FailoverPolicyTest : public ::testing::Test
{
protected:
    std::optional<ScopedOverride<Preferences *>> m_usePreferences;
    std::optional<ScopedOverride<Clock *>> m_useClock;
    void SetUp() override
    {
        qunsetenv(kProbeHostsEnv);
        m_usePreferences.emplace(installedPreferences(), &m_prefs);
        m_useClock.emplace(installedClock(), &m_clock);
    }
    void TearDown() override
    {
        qunsetenv(kProbeHostsEnv);
        m_useClock.reset();
        m_usePreferences.reset();
    }

    test::MemoryPreferences m_prefs;
    test::FakeClock m_clock;
};

Json parseText(const char *text)
{
    return Json::parse(text);
}

Json urlList(int n, const char *prefix = "http://p")
{
    Json out = Json::array();
    for (int i = 0; i < n; ++i)
        out.push_back(std::string(prefix) + std::to_string(i));
    return out;
}

Json builtInUrls()
{
    Json out = Json::array();
    for (const QString &u : builtInProbeUrls())
        out.push_back(toStd(u));
    return out;
}

// A document whose global policy is the given object.
Json withGlobal(Json global)
{
    return {{"global", std::move(global)}};
}

TEST_F(FailoverPolicyTest, ReadersAndParseFollowTheirRulesFieldByField)
{
    struct Row
    {
        const char *label;
        Json document;
        // JSON pointer into the snapshot form of the parsed document; an
        // expected null means the key is not written.
        const char *pointer;
        Json expected;
        qint64 buildCode = 1000;
    };
    const std::string longName(100, 'g');
    const std::string cutSurrogate = std::string(63, 'a') + "\xF0\x9F\x98\x80"; // 63 units, then a pair
    Json manyLines = Json::object();
    for (int i = 1; i <= 2001; ++i)
        manyLines[std::to_string(i)] = Json::object();
    const Row rows[] = {
        {"schema 0 is accepted", {{"schema_version", 0}}, "/schema_version", 0},
        {"schema as text", {{"schema_version", "1"}}, "/schema_version", 1},
        {"no global: failover off", Json::object(), "/global/enabled", false},
        {"loose true text", withGlobal({{"enabled", "YES "}}), "/global/enabled", true},
        {"integer 2 is true", withGlobal({{"enabled", 2}}), "/global/enabled", true},
        {"decimal keeps the default", withGlobal({{"region_failover_enabled", 0.0}}), "/global/region_failover_enabled",
         true},
        {"off text", {{"kill_switch", "on"}, {"global_pause", "off"}}, "/kill_switch", true},
        {"unknown text keeps default", withGlobal({{"entry_failover_enabled", "nope"}}),
         "/global/entry_failover_enabled", true},
        {"below range", withGlobal({{"probe_interval_sec", 5}}), "/global/probe_interval_sec", 30},
        {"above range", withGlobal({{"probe_interval_sec", 99999}}), "/global/probe_interval_sec", 3600},
        {"text integer", withGlobal({{"probe_interval_sec", " 45 "}}), "/global/probe_interval_sec", 45},
        {"decimal truncated", withGlobal({{"probe_interval_sec", 45.9}}), "/global/probe_interval_sec", 45},
        {"null keeps default", withGlobal({{"probe_interval_sec", nullptr}}), "/global/probe_interval_sec", 180},
        {"decimal text is unreadable", withGlobal({{"probe_interval_sec", "45.9"}}), "/global/probe_interval_sec", 180},
        {"clamped independently", withGlobal({{"revert_max_sec", 30}, {"revert_initial_sec", 3000}}),
         "/global/revert_max_sec", 60},
        {"huge decimal", withGlobal({{"probe_interval_sec", 1e300}}), "/global/probe_interval_sec", 3600},
        {"huge negative decimal", withGlobal({{"probe_timeout_ms", -1e300}}), "/global/probe_timeout_ms", 1000},
        {"unsigned above int64", parseText(R"({"global":{"max_switches_per_24h":18446744073709551615}})"),
         "/global/max_switches_per_24h", 100},
        {"over-long digits", withGlobal({{"probe_jitter_sec", "99999999999999999999999"}}), "/global/probe_jitter_sec",
         300},
        {"over-long negative digits", withGlobal({{"probe_jitter_sec", "-99999999999999999999999"}}),
         "/global/probe_jitter_sec", 0},
        {"digits beyond double", parseText(R"({"policy_revision":123456789012345678901234567890})"), "/policy_revision",
         2147483648LL},
        {"ten urls give eight", withGlobal({{"probe_urls", urlList(10)}}), "/global/probe_urls", urlList(8)},
        {"no usable url keeps the layer below", withGlobal({{"probe_urls", {"ftp://x", "  ", 7}}}),
         "/global/probe_urls", builtInUrls()},
        {"over-long url skipped",
         withGlobal({{"probe_urls", {"http://" + std::string(300, 'u'), " https://ok "}}}),
         "/global/probe_urls",
         {"https://ok"}},
        {"scheme is case-sensitive",
         withGlobal({{"probe_urls", {"HTTP://up", "http://low"}}}),
         "/global/probe_urls",
         {"http://low"}},
        {"candidates sorted, bad ones skipped",
         withGlobal({{"fallback_candidates",
                      {{{"line_id", "7"}, {"priority", 2}}, {{"line_id", 3}, {"priority", 1}}, {{"line_id", 0}}, 5}}}),
         "/global/fallback_candidates",
         {{{"line_id", 3}, {"priority", 1}}, {{"line_id", 7}, {"priority", 2}}}},
        {"empty candidates list", withGlobal({{"fallback_candidates", Json::array()}}), "/global/fallback_candidates",
         nullptr},
        {"group id cut", withGlobal({{"failover_group_id", longName}}), "/global/failover_group_id",
         std::string(64, 'g')},
        {"cut never splits a pair", withGlobal({{"failover_group_id", cutSurrogate}}), "/global/failover_group_id",
         std::string(63, 'a')},
        {"cut leaves no blank at the end", withGlobal({{"failover_group_id", std::string(60, 'g') + "    tail"}}),
         "/global/failover_group_id", std::string(60, 'g')},
        {"blank region code", withGlobal({{"region_code", "   "}}), "/global/region_code", nullptr},
        {"line class exact", withGlobal({{"line_class", " tunnel "}}), "/global/line_class", "tunnel"},
        {"line class case-sensitive", withGlobal({{"line_class", "Premium"}}), "/global/line_class", nullptr},
        {"by_line_id keys",
         {{"by_line_id", {{"0", {{"a", 1}}}, {"-4", {{"a", 1}}}, {"x", {{"a", 1}}}, {"5", {{"a", 1}}}, {"6", 3}}}},
         "/by_line_id",
         {{"5", {{"a", 1}}}}},
        {"2001st line override dropped", {{"by_line_id", manyLines}}, "/by_line_id/2001", nullptr},
        {"2000th line override kept", {{"by_line_id", manyLines}}, "/by_line_id/2000", Json::object()},
        {"by_protocol keeps objects only",
         {{"by_protocol", {{"ssr", {{"probe_timeout_ms", 6000}}}, {"ss", 1}}}},
         "/by_protocol",
         {{"ssr", {{"probe_timeout_ms", 6000}}}}},
        {"legacy rules win, bad classes dropped",
         {{"class_inference_rules", {{"X", "premium"}}},
          {"class_inference_rules_legacy", {{"A", "Premium"}, {"B", "tunnel"}}}},
         "/class_inference_rules_legacy",
         {{"B", "tunnel"}}},
        {"site cut to 32", {{"scope", {{"site", std::string(40, 's')}}}}, "/scope/site", std::string(32, 's')},
        {"scope not an object",
         {{"scope", "x"}},
         "/scope",
         {{"site", ""}, {"user_id", 0}, {"subscription_revision", 0}}},
        {"read-only without build", {{"min_supported_build", 500}}, "/read_only", true, 0},
        {"read-only below minimum", {{"min_supported_build", 500}}, "/read_only", true, 499},
        {"not read-only at minimum", {{"min_supported_build", 500}}, "/read_only", false, 500},
        {"minimum 0 never read-only", {{"min_supported_build", 0}}, "/read_only", false, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        const auto doc = parseFailoverPolicyDocument(row.document, row.buildCode, 0);
        ASSERT_TRUE(doc.hasValue()) << failoverPolicyParseErrorText(doc.error()).toStdString();
        const Json snapshot = failoverPolicyDocumentToJson(*doc);
        const Json::json_pointer pointer(row.pointer);
        const Json actual = snapshot.contains(pointer) ? snapshot.at(pointer) : Json();
        EXPECT_EQ(actual, row.expected) << snapshot.dump();
    }
}

TEST_F(FailoverPolicyTest, EntryModeSwitchIsReadUnderItsKey)
{
    const std::string key(kFailoverEntryModeKey);
    EXPECT_TRUE(key.ends_with("_entry_mode"));
    const auto doc = parseFailoverPolicyDocument(withGlobal({{key, "off"}}), 0, 0);
    ASSERT_TRUE(doc.hasValue());
    EXPECT_FALSE(doc->global.entryMode);
    EXPECT_EQ(failoverPolicyDocumentToJson(*doc)["global"][key], false);
}

TEST_F(FailoverPolicyTest, RefusalsAreValuesWithTheirTexts)
{
    const auto newer = parseFailoverPolicyDocument({{"schema_version", 2}}, 0, 0);
    ASSERT_FALSE(newer.hasValue());
    ASSERT_TRUE(std::holds_alternative<SchemaIncompatibleException>(newer.error()));
    EXPECT_EQ(failoverPolicyParseErrorText(newer.error()),
              QStringLiteral("SchemaIncompatibleException(server=2, client supports up to 1)"));

    const Json scoped = {{"scope", {{"user_id", 12}}}};
    const auto other = parseFailoverPolicyDocument(scoped, 0, 13);
    ASSERT_FALSE(other.hasValue());
    ASSERT_TRUE(std::holds_alternative<ScopeMismatchException>(other.error()));
    EXPECT_EQ(failoverPolicyParseErrorText(other.error()),
              QStringLiteral("ScopeMismatchException(snapshot.user_id=12, current=13)"));
    EXPECT_TRUE(parseFailoverPolicyDocument(scoped, 0, 0).hasValue());
    EXPECT_TRUE(parseFailoverPolicyDocument(scoped, 0, 12).hasValue());
    EXPECT_TRUE(parseFailoverPolicyDocument({{"scope", {{"user_id", 0}}}}, 0, 13).hasValue());

    for (const Json &notObject : {Json::array(), Json("{}"), Json(), Json(3)}) {
        const auto r = parseFailoverPolicyDocument(notObject, 0, 0);
        ASSERT_FALSE(r.hasValue());
        EXPECT_TRUE(std::holds_alternative<PolicyNotAnObject>(r.error()));
    }
}

TEST_F(FailoverPolicyTest, FetchTimeComesFromTheClock)
{
    const auto doc = parseFailoverPolicyDocument(Json::object(), 0, 0);
    ASSERT_TRUE(doc.hasValue());
    EXPECT_EQ(doc->fetchedAt.toMSecsSinceEpoch(), test::FakeClock::kDefaultStartMs);
    EXPECT_EQ(defaultFailoverPolicyDocument().fetchedAt.toMSecsSinceEpoch(), 0);
}

TEST_F(FailoverPolicyTest, LinePolicyIsLayeredGlobalProtocolLineThenRules)
{
    const Json served = {
        {"global", {{"enabled", true}, {"probe_interval_sec", 100}, {"probe_timeout_ms", 5000}}},
        {"by_protocol", {{"ssr", {{"probe_timeout_ms", 6000}}}}},
        {"by_line_id",
         {{"7", {{"probe_interval_sec", 300}, {"line_class", "standard"}}}, {"8", {{"probe_timeout_ms", 2000}}}}},
        {"class_inference_rules", {{"A", "premium"}, {"B", "tunnel"}}},
    };
    const auto parsed = parseFailoverPolicyDocument(served, 0, 0);
    ASSERT_TRUE(parsed.hasValue());
    const FailoverPolicyDocument &doc = *parsed;
    const FailoverPolicy global = doc.global;
    EXPECT_TRUE(global.enabled);
    EXPECT_EQ(global.probeIntervalSec, 100);

    // Not a line of the service: the built-in policy, failover off.
    EXPECT_EQ(resolveLinePolicy(doc, 0, QStringLiteral("ssr"), QStringLiteral("A")), builtInFailoverPolicy());

    EXPECT_EQ(resolveLinePolicy(doc, 9, std::nullopt, QStringLiteral("x")), global);
    EXPECT_EQ(resolveLinePolicy(doc, 9, QStringLiteral("SSR"), QStringLiteral("x")), global);

    FailoverPolicy ssr = global;
    ssr.probeTimeoutMs = 6000;
    EXPECT_EQ(resolveLinePolicy(doc, 9, QStringLiteral("ssr"), QStringLiteral("x")), ssr);

    // The line override inherits the protocol layer, and its class beats the rules.
    FailoverPolicy line7 = ssr;
    line7.probeIntervalSec = 300;
    line7.lineClass = QStringLiteral("standard");
    EXPECT_EQ(resolveLinePolicy(doc, 7, QStringLiteral("ssr"), QStringLiteral("A B")), line7);

    // A later layer overrides an earlier one on the same key.
    FailoverPolicy line8 = ssr;
    line8.probeTimeoutMs = 2000;
    EXPECT_EQ(resolveLinePolicy(doc, 8, QStringLiteral("ssr"), QString()), line8);

    // Rules in stored order, plain substring test.
    EXPECT_EQ(resolveLinePolicy(doc, 9, std::nullopt, QStringLiteral("xBx")).lineClass, QStringLiteral("tunnel"));
    EXPECT_EQ(resolveLinePolicy(doc, 9, std::nullopt, QStringLiteral("BA")).lineClass, QStringLiteral("premium"));
    EXPECT_EQ(resolveLinePolicy(doc, 9, std::nullopt, QStringLiteral("b")).lineClass, std::nullopt);
}

TEST_F(FailoverPolicyTest, SnapshotRoundTripIsLossless)
{
    const Json served = {
        {"schema_version", 1},
        {"min_supported_build", 500},
        {"scope", {{"site", "brindlewave"}, {"user_id", 12}, {"subscription_revision", 3}}},
        {"policy_revision", 9},
        {"kill_switch", true},
        {"global_pause", false},
        {"global",
         {{"enabled", true},
          {"probe_urls", {"http://a/generate_204", "https://b/x"}},
          {"line_class", "standard"},
          {"failover_group_id", "hk"},
          {"fallback_candidates", {{{"line_id", 4}, {"priority", 0}}, {{"line_id", 5}, {"priority", 1}}}},
          {"region_code", "HK"},
          {std::string(kFailoverEntryModeKey), false},
          {"entry_switch_cap_per_24h", 0}}},
        {"by_protocol", {{"ssr", {{"probe_timeout_ms", 6000}}}, {"vmess", Json::object()}}},
        {"by_line_id", {{"1001", {{"line_class", "premium"}, {"probe_urls", {"http://c"}}}}, {"17", Json::object()}}},
        {"class_inference_rules", {{"IPLC", "premium"}, {"中转", "tunnel"}}},
    };
    for (const qint64 build : {0, 600}) {
        SCOPED_TRACE(build);
        const auto parsed = parseFailoverPolicyDocument(served, build, 12);
        ASSERT_TRUE(parsed.hasValue());
        const QString text = fromStd(failoverPolicyDocumentToJson(*parsed).dump());
        const auto loaded = loadFailoverPolicySnapshot(text, build);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(*loaded, *parsed);
        EXPECT_EQ(loaded->readOnly, build == 0);
        EXPECT_EQ(loaded->classInferenceRules.keys(), (QList<QString>{QStringLiteral("IPLC"), QStringLiteral("中转")}));
        EXPECT_EQ(failoverPolicyDocumentToJson(*loaded).dump(), toStd(text));
    }
}

TEST_F(FailoverPolicyTest, SnapshotLoaderRefusesWhatItCannotRead)
{
    struct Row
    {
        const char *label;
        QString text;
        bool readable;
    };
    const Row rows[] = {
        {"empty text", QString(), false},
        {"not JSON", QStringLiteral("{oops"), false},
        {"a JSON array", QStringLiteral("[]"), false},
        {"the JSON null", QStringLiteral("null"), false},
        {"a newer schema", QStringLiteral(R"({"schema_version":2})"), false},
        {"schema as text", QStringLiteral(R"({"schema_version":"3"})"), false},
        {"schema 1 as text", QStringLiteral(R"({"schema_version":"1"})"), true},
        {"a negative fetch time", QStringLiteral(R"({"fetched_at_ms":-5})"), true},
        {"fetch time beyond the instants", QStringLiteral(R"({"fetched_at_ms":8640000000000001})"), false},
        {"fetch time far beyond", QStringLiteral(R"({"fetched_at_ms":1e300})"), false},
        {"the last instant", QStringLiteral(R"({"fetched_at_ms":8640000000000000})"), true},
        {"a cleared snapshot", QStringLiteral("{}"), true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(loadFailoverPolicySnapshot(row.text, 0).has_value(), row.readable);
    }
    // A cleared snapshot restores every default, never fetched; the owner
    // test is left to the caller.
    EXPECT_EQ(loadFailoverPolicySnapshot(QStringLiteral("{}"), 0), defaultFailoverPolicyDocument());
    const auto other = loadFailoverPolicySnapshot(QStringLiteral(R"({"scope":{"user_id":99},"fetched_at_ms":5})"), 0);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->scope.userId, 99);
    EXPECT_EQ(other->fetchedAt.toMSecsSinceEpoch(), 5);
    // A negative fetch time is clamped to the epoch.
    EXPECT_EQ(loadFailoverPolicySnapshot(QStringLiteral(R"({"fetched_at_ms":-5})"), 0)->fetchedAt.toMSecsSinceEpoch(),
              0);
    // A document for a newer client is still restored, read-only.
    const auto newer = loadFailoverPolicySnapshot(QStringLiteral(R"({"min_supported_build":900})"), 600);
    ASSERT_TRUE(newer.has_value());
    EXPECT_TRUE(newer->readOnly);
    EXPECT_FALSE(loadFailoverPolicySnapshot(QStringLiteral(R"({"min_supported_build":600})"), 600)->readOnly);
}

TEST_F(FailoverPolicyTest, ProbeHostsComeFromOneSetting)
{
    EXPECT_EQ(builtInProbeUrls(), (QList<QString>{QStringLiteral("http://www.gstatic.com/generate_204"),
                                                  QStringLiteral("http://www.msftconnecttest.com/connecttest.txt"),
                                                  QStringLiteral("http://cp.cloudflare.com/generate_204")}));
    ASSERT_TRUE(m_prefs.setString(QString::fromLatin1(kProbeHostsPreference), QStringLiteral("a.test, b.test")));
    EXPECT_EQ(builtInProbeUrls(), (QList<QString>{QStringLiteral("http://a.test/generate_204"),
                                                  QStringLiteral("http://b.test/connecttest.txt"),
                                                  QStringLiteral("http://b.test/generate_204")}));
    qputenv(kProbeHostsEnv, "127.0.0.1:9");
    EXPECT_EQ(builtInProbeUrls().first(), QStringLiteral("http://127.0.0.1:9/generate_204"));
    EXPECT_EQ(builtInFailoverPolicy().probeUrls, builtInProbeUrls());
}

} // namespace
