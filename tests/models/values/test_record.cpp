// The generic record machinery, shown on small records of its own.

#include "models/records/enums.h"
#include "models/values/ordered_map.h"
#include "models/values/record_json.h"

#include <unordered_set>

#include <gtest/gtest.h>

#include <limits>

// In namespace bw, where the production records live and their qHash is found.
namespace bw {

struct TInner
{
    qint64 n = 0;
    QString s;
    bool operator==(const TInner &) const = default;
};
BOOST_DESCRIBE_STRUCT(TInner, (), (n, s))

struct TSample
{
    QString name;
    qint64 count = 7;
    double ratio = 0.5;
    std::optional<QString> note;
    std::optional<TInner> inner;
    QList<QString> tags;
    QHash<QString, qint64> weights;
    QSet<qint64> ids;
    bw::DnsMode mode = bw::DnsMode::normal;
    bool operator==(const TSample &) const = default;
};
BOOST_DESCRIBE_STRUCT(TSample, (), (name, count, ratio, note, inner, tags, weights, ids, mode))

struct TTimed
{
    bw::Duration budget = std::chrono::seconds(3);
    QDateTime at;
    bw::Json data;
};
BOOST_DESCRIBE_STRUCT(TTimed, (), (budget, at, data))
BW_DEEP_EQUALITY(TTimed)

struct TStyled
{
    qint64 mixedPort = 7890;
    QString logLevel;
    std::optional<qint64> fallbackPort;
    bool lenientFlag = true;
    QString id;
    QString secret;
    bool operator==(const TStyled &) const = default;
};
BOOST_DESCRIBE_STRUCT(TStyled, (), (mixedPort, logLevel, fallbackPort, lenientFlag, id, secret))

template <>
struct JsonRecord<TStyled> : JsonRecordDefaults
{
    static constexpr KeyStyle keyStyle = KeyStyle::kebabCase;
    static constexpr std::array keys{KeyOverride{"logLevel", "LogLevel"}};
    static constexpr std::array required{std::string_view("id")};
    static constexpr std::array tolerant{std::string_view("lenientFlag")};
    static constexpr std::array unwritten{std::string_view("secret")};
    // The wire carries the port as text.
    static constexpr std::array fieldCodecs{FieldCodec<TStyled>{
        "fallbackPort",
        [](const Json &j, TStyled &r, JsonError &err) {
            bool ok = false;
            const qint64 port = j.is_string() ? QString::fromStdString(j.get<std::string>()).toLongLong(&ok) : 0;
            if (!ok)
                return detail::fail(err, "expected a port text");
            r.fallbackPort = port;
            return true;
        },
        [](const TStyled &r) { return r.fallbackPort ? Json(std::to_string(*r.fallbackPort)) : Json(nullptr); }}};
};
} // namespace bw

namespace {

using namespace bw;
using bw::toText;

TEST(RecordText, ValuesPrintByTheirRules)
{
    const QDateTime utc(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);
    const QDateTime local(QDate(2024, 1, 1), QTime(8, 0, 0, 5), Qt::LocalTime);
    struct Row
    {
        const char *what;
        QString text;
        const char *expected;
    };
    const Row rows[] = {
        {"one", toText(1.0), "1.0"},
        {"tenth", toText(0.1), "0.1"},
        {"shortest", toText(123.456), "123.456"},
        {"negative zero", toText(-0.0), "-0.0"},
        {"large", toText(1e21), "1e+21"},
        {"small", toText(1.5e-7), "1.5e-7"},
        {"nan", toText(std::numeric_limits<double>::quiet_NaN()), "NaN"},
        {"-inf", toText(-std::numeric_limits<double>::infinity()), "-Infinity"},
        {"negative int", toText(qint64(-42)), "-42"},
        {"number int", toText(bw::Number(3)), "3"},
        {"number real", toText(bw::Number(2.5)), "2.5"},
        {"duration", toText(bw::Duration(std::chrono::seconds(3))), "0:00:03.000000"},
        {"long duration", toText(bw::Duration(3'723'000'001)), "1:02:03.000001"},
        {"utc", toText(utc), "2024-01-01 08:00:00.000Z"},
        {"local", toText(local), "2024-01-01 08:00:00.005"},
        {"enum", toText(bw::ConfigApplyOutcome::superseded), "ConfigApplyOutcome.superseded"},
        {"absent", toText(std::optional<qint64>()), "null"},
        {"list", toText(QList<qint64>{1, 2}), "[1, 2]"},
        {"set", toText(QSet<qint64>{4}), "{4}"},
        {"map", toText(QMap<QString, bool>{{"a", true}, {"b", false}}), "{a: true, b: false}"},
        {"json", toText(Json::parse(R"({"b":[1,2.0,null],"a":"x"})")), "{b: [1, 2.0, null], a: x}"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.text, QString::fromUtf8(r.expected));
    }
}

TEST(RecordText, RecordsPrintNameAndFieldsInOrder)
{
    EXPECT_EQ(toText(TSample{}),
              "TSample(name: , count: 7, ratio: 0.5, note: null, inner: null, tags: [], weights: {}, ids: {}, "
              "mode: DnsMode.normal)");
    TSample s;
    s.name = "n";
    s.inner = TInner{1, "x"};
    s.tags = {"a", "b"};
    EXPECT_EQ(toText(s), "TSample(name: n, count: 7, ratio: 0.5, note: null, inner: TInner(n: 1, s: x), tags: [a, b], "
                         "weights: {}, ids: {}, mode: DnsMode.normal)");
}

TEST(RecordEquality, MapsAndSetsIgnoreOrderListsDoNot)
{
    TSample a, b;
    a.weights.insert("x", 1);
    a.weights.insert("y", 2);
    for (int i = 0; i < 40; ++i)
        a.ids.insert(i);
    b.weights.insert("y", 2);
    b.weights.insert("x", 1);
    for (int i = 39; i >= 0; --i)
        b.ids.insert(i);
    EXPECT_EQ(a, b);
    EXPECT_EQ(bw::hashValue(a), bw::hashValue(b));

    a.tags = {"1", "2"};
    b.tags = {"2", "1"};
    EXPECT_NE(a, b);
    EXPECT_NE(bw::hashValue(a), bw::hashValue(b));
}

TEST(RecordEquality, JsonObjectsIgnoreKeyOrderAndTimestampsKeepTheirZone)
{
    TTimed a{bw::Duration(1), QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC), Json::parse(R"({"a":1,"b":{"c":[1,2],"d":2}})")};
    TTimed b = a;
    b.data = Json::parse(R"({"b":{"d":2,"c":[1,2]},"a":1.0})");
    EXPECT_EQ(a, b);
    EXPECT_EQ(bw::hashValue(a), bw::hashValue(b));

    b.data = Json::parse(R"({"a":1,"b":{"c":[2,1],"d":2}})");
    EXPECT_NE(a, b);

    b = a;
    b.at = a.at.toLocalTime();
    ASSERT_EQ(a.at, b.at) << "the same instant";
    EXPECT_NE(a, b);
}

TEST(RecordEquality, KindsDifferAcrossTypes)
{
    EXPECT_TRUE(bw::valueEquals(TInner{1, "a"}, TInner{1, "a"}));
    EXPECT_FALSE(bw::valueEquals(TInner{1, "a"}, TSample{}));
    EXPECT_FALSE(bw::valueEquals(QList<qint64>{1, 2}, QSet<qint64>{1, 2}));
    QSet<TInner> set{TInner{1, "a"}, TInner{1, "a"}, TInner{2, "a"}};
    EXPECT_EQ(set.size(), 2);
    std::unordered_set<TInner> stdSet{TInner{1, "a"}, TInner{1, "a"}};
    EXPECT_EQ(stdSet.size(), 1u);
    EXPECT_EQ((typeWord<QMap<QString, QList<qint64>>>()), "Map<String, List<int>>");
    EXPECT_EQ((typeWord<std::optional<QSet<DnsMode>>>()), "Set<DnsMode>?");
}

TEST(OrderedMapField, KeepsInsertionOrderButEqualityIgnoresIt)
{
    OrderedMap<QString, qint64> a{{"z", 1}, {"a", 2}};
    OrderedMap<QString, qint64> b{{"a", 2}, {"z", 1}};
    EXPECT_EQ(toText(a), "{z: 1, a: 2}");
    EXPECT_EQ(toText(b), "{a: 2, z: 1}");
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashValue(a), hashValue(b));

    a.insert("z", 3); // replaced in place
    a.insert("m", 4);
    EXPECT_EQ(toText(a), "{z: 3, a: 2, m: 4}");
    EXPECT_TRUE(a.remove("a"));
    EXPECT_EQ(a.value("m"), 4);
    EXPECT_EQ(toJson(a).dump(), R"({"z":3,"m":4})");

    auto back = fromJson<OrderedMap<QString, qint64>>(Json::parse(R"({"q":1,"b":2})"));
    ASSERT_TRUE(back.hasValue());
    EXPECT_EQ(back->keys(), (QList<QString>{"q", "b"}));
    EXPECT_NE(*back, a);
}

TEST(RecordCopy, LeftOutKeepsAbsentClears)
{
    TSample base;
    base.note = "kept";
    base.tags = {"t"};

    TSample keeps = base; // copy with only count changed: note is left out
    keeps.count = 9;
    EXPECT_EQ(keeps.note, "kept");
    EXPECT_EQ(keeps.tags, base.tags);

    TSample clears = base; // note given explicitly as absent
    clears.note = std::nullopt;
    EXPECT_FALSE(clears.note.has_value());
    EXPECT_EQ(base.note, "kept") << "the record copied from is unchanged";

    QList<QString> tags = base.tags; // a collection read from a record
    tags.append("more");
    EXPECT_EQ(base.tags.size(), 1);
}

TEST(RecordJson, ReadingIsLenientButTypeStrict)
{
    struct Row
    {
        const char *json;
        bool ok;
        const char *errorText;
    };
    const Row rows[] = {
        {R"({"id":"a"})", true, ""},
        {R"({"id":"a","mixed-port":null,"LogLevel":null})", true, ""},
        {R"({"id":"a","mixed-port":12.9})", true, ""},
        {R"({"id":"a","mixed-port":"7890"})", false, "mixed-port: expected a number"},
        {R"({"id":"a","LogLevel":3})", false, "LogLevel: expected a text"},
        {R"({"id":"a","fallback-port":7891})", false, "fallback-port: expected a port text"},
        {R"({"id":"a","fallback-port":"7891"})", true, ""},
        {R"({"id":"a","lenient-flag":"yes"})", true, ""},
        {R"({"mixed-port":1})", false, "id: required"},
        {R"({"id":null})", false, "id: required"},
        {R"([1])", false, "expected an object"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.json);
        auto got = bw::fromJson<TStyled>(Json::parse(r.json));
        ASSERT_EQ(got.hasValue(), r.ok);
        if (!r.ok) {
            EXPECT_EQ(got.error().text(), QString::fromUtf8(r.errorText));
        }
    }
    auto got = bw::fromJson<TStyled>(Json::parse(R"({"id":"a","mixed-port":12.9,"lenient-flag":"yes"})"));
    EXPECT_EQ(got->mixedPort, 12);
    EXPECT_TRUE(got->lenientFlag) << "a tolerant field of the wrong type takes its default";
}

TEST(RecordJson, NestedFailureFailsTheWholeRecord)
{
    const Json bad = Json::parse(R"({"inner":{"n":"x"}})");
    auto got = bw::fromJson<TSample>(bad);
    ASSERT_FALSE(got.hasValue());
    EXPECT_EQ(got.error().text(), "inner.n: expected a number");

    auto badMode = bw::fromJson<TSample>(Json::parse(R"({"mode":"fakeIp"})"));
    ASSERT_FALSE(badMode.hasValue()) << "member names are not the wire names";
    EXPECT_EQ(badMode.error().text(),
              "mode: `fakeIp` is not one of the supported values: normal, fake-ip, redir-host, hosts");
    auto listElem = bw::fromJson<TSample>(Json::parse(R"({"tags":["a",1]})"));
    ASSERT_FALSE(listElem.hasValue());
    EXPECT_EQ(listElem.error().text(), "tags[1]: expected a text");
}

TEST(RecordJson, WriterEmitsEveryKeyInOrderAndRoundTrips)
{
    TStyled s;
    s.id = "x";
    s.secret = "hidden";
    EXPECT_EQ(bw::toJson(s).dump(),
              R"({"mixed-port":7890,"LogLevel":"","fallback-port":null,"lenient-flag":true,"id":"x"})");
    s.fallbackPort = 7891;
    EXPECT_EQ(bw::toJson(s)["fallback-port"], "7891");
    EXPECT_EQ(bw::fromJson<TStyled>(bw::toJson(s))->fallbackPort, 7891);

    TSample full;
    full.name = "n";
    full.ratio = 1;
    full.note = "note";
    full.inner = TInner{2, "i"};
    full.tags = {"b", "a"};
    full.weights = {{"w", 3}};
    full.ids = {5};
    full.mode = bw::DnsMode::fakeIp;
    const Json j = bw::toJson(full);
    EXPECT_EQ(j.dump(), R"({"name":"n","count":7,"ratio":1.0,"note":"note","inner":{"n":2,"s":"i"},)"
                        R"("tags":["b","a"],"weights":{"w":3},"ids":[5],"mode":"fake-ip"})");
    auto back = bw::fromJson<TSample>(j);
    ASSERT_TRUE(back.hasValue());
    EXPECT_EQ(*back, full);

    TTimed t{std::chrono::milliseconds(1500), QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC), Json::array({1})};
    EXPECT_EQ(bw::toJson(t).dump(), R"({"budget":1500000,"at":"2024-01-01T08:00:00.000Z","data":[1]})");
    EXPECT_EQ(*bw::fromJson<TTimed>(bw::toJson(t)), t);
}

TEST(RecordJson, KeyStyles)
{
    EXPECT_EQ(bw::styledKey("mixedPort", bw::KeyStyle::kebabCase), "mixed-port");
    EXPECT_EQ(bw::styledKey("subscriptionRevision", bw::KeyStyle::snakeCase), "subscription_revision");
    EXPECT_EQ(bw::styledKey("currentGroupName", bw::KeyStyle::camelCase), "currentGroupName");
    EXPECT_FALSE(bw::fromJsonText<TSample>("{").hasValue());
}

} // namespace
