// The records exchanged with the proxy core.

#include "core/core_messages.h"
#include "core/core_params.h"
#include "core/delay.h"
#include "core/result.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

// String data prints as it stands, so JSON text keeps its quotes, while parsed Json prints with
// bare keys and a space after each colon and comma: `{"a":[1,true]}` becomes `{a: [1, true]}`. An
// absent id and null data both print as null. SetupParams lists its map in key order, so G before
// B in the initializer still prints B first.
TEST(CoreRecordText, FollowTheRecordForm)
{
    struct Row
    {
        QString text;
        const char *expected;
    };
    const Row rows[] = {
        {toText(Action{ActionMethod::getIsInit, R"({"caps":1})", "getIsInit#1"}),
         R"(Action(method: ActionMethod.getIsInit, data: {"caps":1}, id: getIsInit#1))"},
        {toText(Action{ActionMethod::forceGc, nullptr, "x"}), "Action(method: ActionMethod.forceGc, data: null, id: x)"},
        {toText(ActionResult{ActionMethod::getProxies, Json::parse(R"({"a":[1,true]})"), std::nullopt, ResultType::error}),
         "ActionResult(method: ActionMethod.getProxies, data: {a: [1, true]}, id: null, code: ResultType.error)"},
        {toText(CoreEvent{CoreEventType::crash, "socket done"}), "CoreEvent(type: CoreEventType.crash, data: socket done)"},
        {toText(Result<QString>::success("ok")), "Result<String>(data: ok, type: ResultType.success, message: )"},
        {toText(Result<Json>::error("null")), "Result<dynamic>(data: null, type: ResultType.error, message: null)"},
        {toText(InitParams{"/home", 14}), "InitParams(homeDir: /home, version: 14)"},
        {toText(SetupParams{{{"G", "a"}, {"B", "b"}}, "http://t"}), "SetupParams(selectedMap: {B: b, G: a}, testUrl: http://t)"},
        {toText(Delay{"p", "u", std::nullopt}), "Delay(name: p, url: u, value: null)"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(r.text, QString::fromUtf8(r.expected));
}

// A key sits one level down, under "handoff" or under "vault", so masking has to reach nested
// entries and cannot depend on one parent name.
TEST(CoreRecordText, KeyMaterialNeverPrints)
{
    const std::string setup =
        R"({"selected-map":{},"test-url":"u","handoff":{"v":1,"name":"h.bin","format":"gzip-aesgcm-v1","key":"QUJD"}})";
    const std::string vault = R"({"vault":{"v":1,"name":"n","format":"gzip-aesgcm-v1","key":"REVG"}})";
    struct Row
    {
        const char *what;
        QString text;
    };
    // The same secret travels as JSON inside a string, as a parsed object and inside an array, in
    // requests as well as replies. Each route needs its own row because text and parsed data print
    // differently.
    const Row rows[] = {
        {"JSON text", toText(Action{ActionMethod::setupConfig, setup, "id"})},
        {"vault text", toText(Action{ActionMethod::validateConfig, vault, "id"})},
        {"object", toText(Action{ActionMethod::getConfig, Json::parse(vault), "id"})},
        {"nested in a list", toText(ActionResult{ActionMethod::getConfig, Json::array({Json::parse(vault)}), "id"})},
        {"reply text", toText(ActionResult{ActionMethod::setupConfig, setup, "id"})},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(r.text.contains("QUJD") || r.text.contains("REVG")) << r.text.toStdString();
        // Text data keeps its JSON quoting and parsed data prints bare keys, hence the two
        // accepted spellings. Requiring the mask also stops a printer that simply dropped the data
        // from passing.
        EXPECT_TRUE(r.text.contains(R"("key":"***")") || r.text.contains("key: ***")) << r.text.toStdString();
    }
    // Only the printed form is redacted: the request itself still carries the key.
    const Action a{ActionMethod::setupConfig, setup, "id"};
    EXPECT_EQ(toJson(a)["data"], setup);
    // Text without a key entry must come through unchanged, so masking may not reformat what it
    // does not hide.
    EXPECT_EQ(toText(Action{ActionMethod::updateConfig, R"({"keep":"this"})", "i"}),
              R"(Action(method: ActionMethod.updateConfig, data: {"keep":"this"}, id: i))");
}

// Comparing the dumped string fixes the order of the fields as well as their names and values, so
// reordering the writes in a toJson overload fails here.
TEST(CoreRecordJson, WireForms)
{
    EXPECT_EQ(toJson(Action{ActionMethod::getTraffic, true, "getTraffic#1"}).dump(),
              R"({"method":"getTraffic","data":true,"id":"getTraffic#1"})");
    // A missing id is written as an explicit null, not left out, and ResultType::error travels as
    // the number -1.
    EXPECT_EQ(toJson(ActionResult{ActionMethod::getConfig, nullptr, std::nullopt, ResultType::error}).dump(),
              R"({"method":"getConfig","data":null,"id":null,"code":-1})");
    EXPECT_EQ(toJson(InitParams{"/h", 14}).dump(), R"({"home-dir":"/h","version":14})");
    EXPECT_EQ(toJson(SetupParams{{{"g", "p"}}, "u"}).dump(), R"({"selected-map":{"g":"p"},"test-url":"u"})");
    EXPECT_EQ(toJson(ChangeProxyParams{"g", "p"}).dump(), R"({"group-name":"g","proxy-name":"p"})");
    EXPECT_EQ(toJson(UpdateGeoDataParams{"GEOIP", "GEOIP.dat"}).dump(), R"({"geo-type":"GEOIP","geo-name":"GEOIP.dat"})");

    struct Row
    {
        const char *json;
        bool ok;
    };
    // A null data value and code -1 are accepted. The refused rows carry code 1, an unknown
    // method, no method at all, and a number as the id.
    const Row replies[] = {
        {R"({"method":"getConnections","data":"{}","id":"x"})", true},
        {R"({"method":"getConfig","data":null,"id":"x","code":-1})", true},
        {R"({"method":"getConfig","code":1})", false},
        {R"({"method":"nope"})", false},
        {R"({"data":1})", false},
        {R"({"method":"getConfig","id":5})", false},
    };
    for (const auto &r : replies) {
        SCOPED_TRACE(r.json);
        EXPECT_EQ(fromJsonText<ActionResult>(r.json).hasValue(), r.ok);
    }
    const auto unknownType = fromJsonText<CoreEvent>(R"({"type":"boom"})");
    // An ASSERT, because the next check reads error(), which has meaning only when parsing failed.
    ASSERT_FALSE(unknownType.hasValue());
    EXPECT_EQ(unknownType.error().message,
              "`boom` is not one of the supported values: log, delay, request, loaded, crash");
    // A missing type and an unknown one give different messages, but both list the accepted names
    // in the same order.
    EXPECT_EQ(fromJsonText<CoreEvent>(R"({"data":1})").error().message,
              "A value must be provided. Supported values: log, delay, request, loaded, crash");

    auto reply = fromJsonText<ActionResult>(R"({"method":"getConnections","data":"{}","id":""})");
    ASSERT_TRUE(reply.hasValue());
    // The reply above carries no code, so a missing code has to default to success.
    EXPECT_EQ(reply->code, ResultType::success);
    // The id is optional, and an empty optional never equals a plain QString, so this also
    // requires that the id was kept as present.
    EXPECT_EQ(reply->id, QString());

    auto delay = fromJsonText<Delay>(R"({"name":"p","url":"u","value":12.9})");
    ASSERT_TRUE(delay.hasValue());
    // The fraction is cut off, not rounded: 12.9 gives 12, not 13.
    EXPECT_EQ(delay->value, 12);
    EXPECT_FALSE(fromJsonText<Delay>(R"({"name":"p","value":1})").hasValue());
}

TEST(CoreRecordEquality, DataComparesDeeply)
{
    const Action a{ActionMethod::setupConfig, Json::parse(R"({"x":1,"y":[1,2]})"), "i"};
    const Action b{ActionMethod::setupConfig, Json::parse(R"({"y":[1,2],"x":1})"), "i"};
    EXPECT_EQ(a, b);
    // Equal records must hash equally, so the hash has to ignore the order of object keys just as
    // the comparison does.
    EXPECT_EQ(hashValue(a), hashValue(b));
    // Only object keys are free to move. Swapping [1,2] to [2,1] changes the value, because array
    // order counts.
    const Action c{ActionMethod::setupConfig, Json::parse(R"({"x":1,"y":[2,1]})"), "i"};
    EXPECT_NE(a, c);

    EXPECT_EQ(Result<Json>::success(Json::parse(R"({"a":1,"b":2})")),
              Result<Json>::success(Json::parse(R"({"b":2,"a":1})")));
    // The text is the same in both, but the success holds it as data and the error as its message,
    // with a different type.
    EXPECT_NE(Result<QString>::success("x"), Result<QString>::error("x"));
}

} // namespace
