// The fast reader of the getConnections reply must give exactly what the
// generic record reader gives, or leave the reply to it.

#include "core/connections_reply_reader.h"

#include "models/records/app_log.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

// A complete connection that the tests alter one field at a time, so that a mismatch points at the
// altered field. It already mixes the harder forms: a null list beside a filled one, a null speed
// with the other speed absent, ports as text, a nine-digit fraction and characters outside ASCII.
Json baseConnection()
{
    return Json::parse(R"({"id":"c1","upload":12,"download":3,
        "start":"2026-01-01T08:00:00.123456789+08:00",
        "metadata":{"network":"tcp","type":"HTTP","sourceIP":"198.18.0.1","sourcePort":"50000",
                    "destinationIP":"203.0.113.7","destinationPort":"443","host":"example.test",
                    "dnsMode":"fake-ip","uid":501,"process":"Safari",
                    "processPath":"/Applications/Safari.app/Contents/MacOS/Safari",
                    "sourceGeoIP":null,"destinationGeoIP":["US"],"destinationIPASN":"AS64500 Example",
                    "inboundPort":"7890"},
        "chains":["🇭🇰 香港 1","节点选择"],"rule":"DOMAIN-SUFFIX","rulePayload":"example.test",
        "downloadSpeed":null})");
}

// Wraps one connection in a whole reply. The extra memory key makes each use check as well that a
// top-level key the reader has no use for is passed over.
QByteArray replyOf(const Json &connection)
{
    return QByteArray::fromStdString(Json{{"connections", Json::array({connection})}, {"memory", 1}}.dump());
}

// What the generic reader makes of one connection, or none when it refuses it.
std::optional<TrackerInfo> generic(const Json &connection)
{
    auto info = fromJson<TrackerInfo>(connection);
    if (!info)
        return std::nullopt;
    return *info;
}

// The expected value comes from the generic reader and not from the test rows, so a row never says
// whether its input is readable. Where the generic reader refuses the connection, the fast one
// must return no value at all, not a snapshot with ok false.
void expectSameAsGeneric(const Json &connection)
{
    SCOPED_TRACE(connection.dump());
    const auto expected = generic(connection);
    const auto fast = readConnectionsReply(replyOf(connection));
    if (!expected) {
        EXPECT_FALSE(fast.has_value());
        return;
    }
    ASSERT_TRUE(fast.has_value());
    ASSERT_TRUE(fast->ok);
    ASSERT_EQ(fast->connections.size(), 1);
    const TrackerInfo &got = fast->connections.first();
    EXPECT_TRUE(got == *expected) << toJson(got).dump() << "\n" << toJson(*expected).dump();
    // QDateTime compares equal for the same instant, so 08:00 at +08:00 equals 00:00Z. The time
    // spec and offset are compared apart to catch a reader that finds the right instant but loses
    // the zone it was written in.
    EXPECT_EQ(got.start.timeSpec(), expected->start.timeSpec());
    EXPECT_EQ(got.start.offsetFromUtc(), expected->start.offsetFromUtc());
}

TEST(ConnectionsReplyReader, StartTimesReadAsTheGenericReaderReadsThem)
{
    // Readable and malformed texts stand side by side: fractions of several lengths, no zone, hour
    // 24, a day that does not exist, an offset of a full day. What matters is that both readers
    // agree on each one.
    const char *starts[] = {
        "2026-01-01T08:00:00.123456789+08:00", "2026-01-01T08:00:00.999999999Z", "2026-06-30T23:59:59.000+00:00",
        "2026-01-01T08:00:00.5-05:30",         "2026-01-01T08:00:00.12Z",        "2026-01-01T08:00:00+08:00",
        "2026-01-01T08:00:00.123456",          "2026-01-01T24:00:00Z",           "2026-02-30T08:00:00Z",
        "2026-01-01 08:00:00Z",                "2026-01-01T08:00:00.123+0800",   "2026-01-01T08:00:00+24:00",
        "2024-02-29T12:00:00.001-23:59",       "not a time",                     "",
    };
    for (const char *start : starts) {
        Json c = baseConnection();
        c["start"] = start;
        expectSameAsGeneric(c);
    }
    // The table holds only text, so a start of another JSON type is tried by itself.
    Json number = baseConnection();
    number["start"] = 5;
    expectSameAsGeneric(number);
}

TEST(ConnectionsReplyReader, FieldsOfEveryKindMatchTheGenericReader)
{
    // A list of pairs and not a map, because the same pointer comes back with several values. The
    // two largest upload values lie above the signed 64-bit range, one written as an integer and
    // one as a floating-point number.
    const std::vector<std::pair<Json::json_pointer, Json>> changes = {
        {Json::json_pointer("/upload"), 12.7},
        {Json::json_pointer("/upload"), -3},
        {Json::json_pointer("/upload"), 18446744073709551615ull},
        {Json::json_pointer("/upload"), 1e19},
        {Json::json_pointer("/upload"), "12"},
        {Json::json_pointer("/upload"), nullptr},
        {Json::json_pointer("/downloadSpeed"), 7},
        {Json::json_pointer("/uploadSpeed"), 2.5},
        {Json::json_pointer("/uploadSpeed"), true},
        {Json::json_pointer("/id"), nullptr},
        {Json::json_pointer("/id"), 5},
        {Json::json_pointer("/rule"), nullptr},
        {Json::json_pointer("/rulePayload"), ""},
        {Json::json_pointer("/chains"), nullptr},
        {Json::json_pointer("/chains"), Json::array({1})},
        {Json::json_pointer("/chains"), Json::array()},
        {Json::json_pointer("/metadata"), nullptr},
        {Json::json_pointer("/metadata"), Json::array()},
        {Json::json_pointer("/metadata/dnsMode"), "tun"},
        {Json::json_pointer("/metadata/dnsMode"), "redir-host"},
        {Json::json_pointer("/metadata/dnsMode"), nullptr},
        {Json::json_pointer("/metadata/dnsMode"), 1},
        {Json::json_pointer("/metadata/uid"), 501.9},
        {Json::json_pointer("/metadata/uid"), "501"},
        {Json::json_pointer("/metadata/sourceGeoIP"), Json::array({"CN", "HK"})},
        {Json::json_pointer("/metadata/sourceGeoIP"), Json::array({nullptr})},
        {Json::json_pointer("/metadata/host"), "例子.测试 \u00e9 \U0001F600"},
        {Json::json_pointer("/metadata/host"), 3},
        {Json::json_pointer("/metadata/specialProxy"), nullptr},
    };
    // The unaltered connection goes first: if it fails, the failures below say nothing about their
    // own fields.
    expectSameAsGeneric(baseConnection());
    for (const auto &[where, value] : changes) {
        Json c = baseConnection();
        // Assigning through a pointer adds a key that is not there yet, which is how uploadSpeed
        // and specialProxy, both absent from the base connection, get their values.
        c[where] = value;
        expectSameAsGeneric(c);
    }
    // Setting null keeps the key in place; erasing it tests an absent key, which a reader may
    // treat differently.
    Json withoutPayload = baseConnection();
    withoutPayload.erase("rulePayload");
    expectSameAsGeneric(withoutPayload);
}

TEST(ConnectionsReplyReader, RepliesItDoesNotTakeAreLeftToTheGenericReader)
{
    const char *left[] = {
        "",
        "{}",
        "[]",
        R"({"connections":{}})",
        R"({"connections":[1]})",
        R"({"connections":[]} trailing)",
        R"({"connections":[)",
        // The generic parser refuses a lone low surrogate; RapidJSON would not.
        R"({"connections":[],"x":"\udc00"})",
        R"({"connections":[],"x":"\ud800"})",
        R"({"connections":[],"x":1e400})",
    };
    for (const char *text : left) {
        SCOPED_TRACE(text);
        // No value means the reply is left alone, so the caller can still give the same text to
        // the generic reader and let it decide.
        EXPECT_FALSE(readConnectionsReply(QByteArray(text)).has_value());
    }
    // A reader that recursed once per bracket would need 100000 nested calls here. It has to come
    // back with no value instead of running out of stack.
    const std::string deep = R"({"connections":[],"x":)" + std::string(100000, '[');
    EXPECT_FALSE(readConnectionsReply(QByteArray::fromStdString(deep)).has_value());

    // A null list is a valid answer with no connections, unlike the absent key in "{}" above,
    // which is left to the generic reader.
    const auto none = readConnectionsReply(R"({"connections":null})");
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->ok);
    EXPECT_TRUE(none->connections.isEmpty());
    // A surrogate pair is a character like any other.
    const auto pair = readConnectionsReply(R"({"connections":[],"x":"\ud83d\ude00"})");
    ASSERT_TRUE(pair.has_value());
    EXPECT_TRUE(pair->ok);
}

TEST(ConnectionsReplyReader, TypesAndRepeatedKeysFollowTheGenericReader)
{
    // The id is put between quotes, but the type goes in as raw JSON, so a caller can pass a text,
    // an empty text or an object.
    const auto connection = [](const char *id, const char *type) {
        return std::string(R"({"id":")") + id + R"(","start":"2026-01-01T08:00:00Z","metadata":{"type":)" + type +
               R"(},"chains":[],"rule":"MATCH","rulePayload":""})";
    };
    // A later id overwrites; an empty or non-text type is left out.
    const std::string list = connection("a", R"("HTTP")") + "," + connection("b", R"("")") + "," +
                             connection("c", R"({"x":[1]})") + "," + connection("a", R"("Tun")");
    const auto fast = readConnectionsReply(QByteArray::fromStdString(R"({"connections":[)" + list + "]}"));
    ASSERT_TRUE(fast.has_value());
    // Both connections with the id "a" stay in the list; only the map by id folds them. HTTP is
    // replaced by Tun, and "b" and "c" give no entry, which leaves one.
    ASSERT_EQ(fast->connections.size(), 4);
    EXPECT_EQ(fast->metadataTypeById, (QHash<QString, QString>{{"a", "Tun"}}));

    // Where a key repeats, the generic reader keeps the last value; the fast
    // one leaves such a reply to it.
    const QByteArray repeated = QByteArray::fromStdString(
        R"({"connections":[)" + connection("x", R"("HTTP")") + R"(],"connections":[)" + list + "]}");
    EXPECT_FALSE(readConnectionsReply(repeated).has_value());
    // The whole read falls back to the generic reader, which keeps the second list. A size of 4
    // and no type for "x" show that the first list was dropped and not merged.
    const ConnectionsSnapshot snapshot = parseConnectionsReply(repeated);
    EXPECT_TRUE(snapshot.ok);
    EXPECT_EQ(snapshot.connections.size(), 4);
    EXPECT_EQ(snapshot.metadataTypeById, (QHash<QString, QString>{{"a", "Tun"}}));
    const QByteArray repeatedFields = R"({"connections":[{"id":"a","start":"2026-01-01T08:00:00Z",
        "metadata":{"uid":5,"uid":null},"chains":[],"rule":"MATCH","rulePayload":"","upload":7,"upload":null}]})";
    EXPECT_FALSE(readConnectionsReply(repeatedFields).has_value());
    const ConnectionsSnapshot fields = parseConnectionsReply(repeatedFields);
    ASSERT_EQ(fields.connections.size(), 1);
    // The later null wins over 7 for upload and over 5 for uid, and a null number reads as 0.
    // Keeping the first value would give 7 and 5.
    EXPECT_EQ(fields.connections[0].upload, 0);
    EXPECT_EQ(fields.connections[0].metadata.uid, 0);
    const QByteArray repeatedRule = R"({"connections":[{"id":"a","start":"2026-01-01T08:00:00Z",
        "metadata":{},"chains":[],"rule":"MATCH","rulePayload":"","rule":null}]})";
    EXPECT_FALSE(readConnectionsReply(repeatedRule).has_value());
    // Here the later null replaces a rule that cannot be null, so the generic reader refuses the
    // reply too and the snapshot is not ok.
    EXPECT_FALSE(parseConnectionsReply(repeatedRule).ok);
}

} // namespace
} // namespace bw
