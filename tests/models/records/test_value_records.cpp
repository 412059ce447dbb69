// The value records of the models folder: text forms, equality, copies, JSON.

#include "models/records/common_message.h"
#include "models/records/dav_props.h"
#include "models/records/log.h"
#include "models/records/page_states.h"
#include "l10n/supported_locale.h"
#include "models/records/tracker_info.h"
#include "models/records/traffic.h"
#include "models/values/view_tuples.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace bw;

// Each text form is the type name followed by the fields as "name: value" in a fixed order, and
// nested records, lists and optionals are printed by the same rules.
TEST(ValueRecordText, SampleOfEachKind)
{
    // Sets a few fields and leaves the rest at their defaults, so the expected text also shows how
    // unset values print: numbers as 0, texts as nothing, lists as [] and an absent speed as null.
    TrackerInfo conn;
    conn.id = "c1";
    conn.upload = 5;
    conn.start = QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC);
    conn.metadata.host = "example.com";
    conn.metadata.dnsMode = DnsMode::fakeIp;
    conn.chains = {"DIRECT"};
    conn.downloadSpeed = 12;

    struct Row
    {
        const char *kind;
        QString text;
        const char *expected;
    };
    // Traffic remembers how its amounts were given, so 1 prints as "1" and 0.0 as "0.0", whereas a
    // plain double field always shows a fraction: 640 prints as "640.0". Generic tuples spell out
    // their item types under other names: qint64 is int, QString is String, and an optional gets a
    // question mark. Enum values carry their type in front. CommonMessage was given no duration,
    // so its default of three seconds appears.
    const Row rows[] = {
        {"plain", toText(Traffic{1, 2}), "Traffic(up: 1, down: 2)"},
        {"plain, fractions as given", toText(Traffic{1.5, 0.0}), "Traffic(up: 1.5, down: 0.0)"},
        {"plain, empty text", toText(IpInfo{"1.2.3.4", ""}), "IpInfo(ip: 1.2.3.4, countryCode: )"},
        {"nested", toText(TrayTitleState{Traffic{3, 4}, true}),
         "TrayTitleState(traffic: Traffic(up: 3, down: 4), showTrayTitle: true)"},
        {"optional absent", toText(NetworkDetectionState{true, std::nullopt}),
         "NetworkDetectionState(isLoading: true, ipInfo: null)"},
        {"optional present", toText(NetworkDetectionState{false, IpInfo{"::1", "CN"}}),
         "NetworkDetectionState(isLoading: false, ipInfo: IpInfo(ip: ::1, countryCode: CN))"},
        {"duration and absent record", toText(CommonMessage{"m1", "hi"}),
         "CommonMessage(id: m1, text: hi, duration: 0:00:03.000000, actionState: null)"},
        {"generic pair", toText(VM2<qint64, QString>{1, "x"}), "VM2<int, String>(a: 1, b: x)"},
        {"generic over collections", toText(VM2<bool, QList<QString>>{true, {"a", "b"}}),
         "VM2<bool, List<String>>(a: true, b: [a, b])"},
        {"generic triple", toText(VM3<double, std::optional<qint64>, DnsMode>{1, std::nullopt, DnsMode::hosts}),
         "VM3<double, int?, DnsMode>(a: 1.0, b: null, c: DnsMode.hosts)"},
        {"empty collections", toText(LogsState{}), "LogsState(logs: [], keywords: [], query: , autoScrollToEnd: true)"},
        {"list of records", toText(LogsState{{Log{LogLevel::error, "boom", "2024-01-01 08:00:00"}}, {"k"}, "q", false}),
         "LogsState(logs: [Log(logLevel: LogLevel.error, payload: boom, dateTime: 2024-01-01 08:00:00)], "
         "keywords: [k], query: q, autoScrollToEnd: false)"},
        {"list of enums", toText(DashboardState{{DashboardWidget::tunButton, DashboardWidget::vpnButton}, 640}),
         "DashboardState(dashboardWidgets: [DashboardWidget.tunButton, DashboardWidget.vpnButton], contentWidth: 640.0)"},
        {"double s", toText(ProxyState{true, false, {"localhost"}, 7890}),
         "ProxyState(isStart: true, systemProxy: false, bassDomain: [localhost], port: 7890)"},
        {"own form", toText(DonutChartData{0.25, 0xff00ff00}), "DonutChartData{_value: 0.25}"},
        {"timestamp, nested, optional", toText(conn),
         "TrackerInfo(id: c1, upload: 5, download: 0, start: 2024-01-01 08:00:00.000Z, metadata: Metadata(uid: 0, "
         "network: , sourceIP: , sourcePort: , destinationIP: , destinationPort: , host: example.com, "
         "dnsMode: DnsMode.fakeIp, process: , processPath: , remoteDestination: , sourceGeoIP: [], "
         "destinationGeoIP: [], destinationIPASN: , sourceIPASN: , specialRules: , specialProxy: ), chains: [DIRECT], "
         "rule: , rulePayload: , downloadSpeed: 12, uploadSpeed: null)"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.kind);
        EXPECT_EQ(r.text, QString::fromUtf8(r.expected));
    }
}

TEST(ValueRecordText, DavPasswordNeverPrints)
{
    // The null password prints the same stars as a real one, so the text does not even tell
    // whether a password is set.
    for (const QString &password : {QString("s3cret"), QString()}) {
        DAVProps dav{"https://dav.example", "me", password};
        EXPECT_EQ(toText(dav), "DAVProps(uri: https://dav.example, user: me, password: ***, fileName: backup.zip)");
    }
}

// The item types are part of a tuple's identity: 1 and 1.0 are equal as numbers, yet the two
// tuples are unequal and hash differently.
TEST(ValueRecordEquality, TuplesOfOtherTypesAreOtherKinds)
{
    const VM2<qint64, QString> ints{1, "x"};
    const VM2<double, QString> doubles{1.0, "x"};
    EXPECT_FALSE(valueEquals(ints, doubles));
    EXPECT_NE(hashValue(ints), hashValue(doubles));
    EXPECT_EQ(toText(ints), "VM2<int, String>(a: 1, b: x)");
    EXPECT_EQ(toText(doubles), "VM2<double, String>(a: 1.0, b: x)");

    // Items that are collections compare by content.
    const VM2<QList<QString>, bool> one{{"a", "b"}, true};
    // Starts shorter and is appended to afterwards, so its list has storage of its own and can
    // match only by content.
    VM2<QList<QString>, bool> other{QList<QString>{"a"}, true};
    other.a.append("b");
    EXPECT_TRUE(valueEquals(one, other));
    EXPECT_EQ(hashValue(one), hashValue(other));
}

// Lists are compared entry by entry in order, and floating-point fields by the usual number rules.
TEST(ValueRecordEquality, ListsKeepOrderAndNaNSlicesDiffer)
{
    LogsState a, b;
    a.keywords = {"x", "y"};
    b.keywords = {"y", "x"};
    EXPECT_NE(a, b);
    b.keywords = {"x", "y"};
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashValue(a), hashValue(b));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is unequal to itself, so two slices built from the same NaN differ. A comparison of raw
    // bytes would call them equal.
    EXPECT_NE((DonutChartData{nan, 1}), (DonutChartData{nan, 1}));
    EXPECT_NE((DonutChartData{0.5, 1}), (DonutChartData{0.5, 2})) << "the colour counts though it never prints";

    // Traffic given as 1 and as 1.0 is the same amount.
    EXPECT_EQ((Traffic{1, 2}), (Traffic{1.0, 2.0}));
    // Equal values must hash equal, so the hash has to treat the whole-number and the fractional
    // form of an amount alike, although the two print differently.
    EXPECT_EQ(hashValue(Traffic{1, 2}), hashValue(Traffic{1.0, 2.0}));
}

TEST(ValueRecordEquality, CallbacksCompareByIdentity)
{
    // Copies of a Callback share its identity, so both states built from this one are equal. A new
    // Callback around a lambda with the same body is a different one.
    Callback<void()> action([] {});
    const MessageActionState a{"Retry", action};
    EXPECT_EQ(a, (MessageActionState{"Retry", action}));
    EXPECT_NE(a, (MessageActionState{"Retry", Callback<void()>([] {})}));
    EXPECT_EQ(toText(a), "MessageActionState(actionText: Retry, action: Closure)");
}

TEST(ValueRecordCopy, OptionalFieldsKeepUnlessClearedExplicitly)
{
    // The Undo action has an empty callback; the test looks at the optional around the action
    // state and not at the call.
    CommonMessage base{"id", "text", std::chrono::seconds(5), MessageActionState{"Undo", {}}};

    CommonMessage keeps = base; // actionState left out
    keeps.text = "changed";
    // Stops the test before the arrow below would read an absent value.
    ASSERT_TRUE(keeps.actionState.has_value());
    EXPECT_EQ(keeps.actionState->actionText, "Undo");
    EXPECT_EQ(keeps.duration, std::chrono::seconds(5));

    CommonMessage clears = base; // actionState given as absent
    clears.actionState = std::nullopt;
    EXPECT_FALSE(clears.actionState.has_value());
    EXPECT_TRUE(base.actionState.has_value());
}

TEST(ValueRecordDisplay, TrafficAmounts)
{
    const double kb = 1024;
    struct Row
    {
        double bytes;
        const char *value;
        const char *unit;
    };
    // Each unit is 1024 of the one before: 1023 stays in bytes and 1024 becomes 1 KB, with no
    // trailing zeros. TB is the last unit, so larger amounts just grow in number: 5 x 1024^5 bytes
    // is 5 x 1024 = 5120 TB.
    const Row rows[] = {
        {0, "0", "B"},
        {1023, "1023", "B"},
        {1024, "1", "KB"},
        {1.5 * kb * kb, "1.5", "MB"},
        {5 * kb * kb * kb * kb * kb, "5120", "TB"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.bytes);
        EXPECT_EQ(trafficShow(r.bytes), (TrafficShow{r.value, r.unit}));
    }
}

TEST(SupportedLocale, LanguageInCanonicalFormDecides)
{
    struct Row
    {
        const char *locale;
        bool supported;
    };
    // Script and region do not matter, and both "_" and "-" are accepted as separators. "iw" is
    // the old code for "he", so the two must get the same answer. An empty locale has no language
    // and is not supported.
    const Row rows[] = {
        {"en", true}, {"en_US", true}, {"ja", true}, {"ru", true}, {"zh_CN", true},
        {"zh_TW", true}, {"zh-Hant-TW", true}, {"de", false}, {"iw", false}, {"he", false},
        {"", false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.locale);
        EXPECT_EQ(isSupportedLocale(r.locale), r.supported);
    }
    // Old language codes are mapped to their present form, and case is ignored: "IN" is read as
    // "in", which became "id".
    EXPECT_EQ(canonicalLanguage("iw"), "he");
    EXPECT_EQ(canonicalLanguage("IN"), "id");
}

TEST(ValueRecordJson, CoreRecordsReadByTheirRules)
{
    // The fraction of upload is cut, so 12.7 reads as 12, and a null list is accepted as well as
    // the missing keys such as download. The enum is spelled "fake-ip" here, unlike the
    // DnsMode.fakeIp of the text form.
    const Json conn = Json::parse(R"({"id":"c","upload":12.7,"start":"2024-01-01T08:00:00.000Z",
        "metadata":{"host":"h","dnsMode":"fake-ip","sourceGeoIP":null},"chains":["a"],"rule":"r","rulePayload":"p"})");
    auto info = fromJson<TrackerInfo>(conn);
    ASSERT_TRUE(info.hasValue()) << info.error().text().toStdString();
    EXPECT_EQ(info->upload, 12);
    EXPECT_EQ(info->metadata.dnsMode, DnsMode::fakeIp);
    EXPECT_FALSE(info->uploadSpeed.has_value());
    // The trip is compared with the record already read, not with the input, because the cut
    // fraction cannot come back.
    EXPECT_EQ(*fromJson<TrackerInfo>(toJson(*info)), *info);

    // Each bad input is a copy of the good one with a single change, so the refusal can come from
    // nothing else. An unknown mode inside the metadata refuses the whole tracker record.
    Json badMode = conn;
    badMode["metadata"]["dnsMode"] = "tun";
    EXPECT_FALSE(fromJson<TrackerInfo>(badMode).hasValue());
    Json noChains = conn;
    noChains.erase("chains");
    EXPECT_FALSE(fromJson<TrackerInfo>(noChains).hasValue());

    // The capitals in LogLevel and Payload, next to the small dateTime, belong to the format;
    // changing the case of a key would change the JSON form.
    EXPECT_EQ(toJson(Log{LogLevel::warning, "p", "t"}).dump(), R"({"LogLevel":"warning","Payload":"p","dateTime":"t"})");
    EXPECT_EQ(toJson(Traffic{1, 2.5}).dump(), R"({"up":1,"down":2.5})");
    // A null amount reads as zero and is not an error.
    EXPECT_EQ(fromJsonText<Traffic>(R"({"up":null})")->up, Number(0));
}

// The password is read when present but never written, so a record sent through its own JSON comes
// back without it.
TEST(ValueRecordJson, DavPropsKeepsThePasswordOutOfItsJson)
{
    DAVProps dav{"u", "me", "pw", "f.zip"};
    EXPECT_EQ(toJson(dav).dump(), R"({"uri":"u","user":"me","fileName":"f.zip"})");
    auto read = fromJsonText<DAVProps>(R"({"uri":"u","user":"me","password":"old"})");
    ASSERT_TRUE(read.hasValue());
    EXPECT_EQ(read->password, "old");
    // The input has no fileName, so the default name is filled in.
    EXPECT_EQ(read->fileName, "backup.zip");
    EXPECT_FALSE(fromJsonText<DAVProps>(R"({"uri":"u"})").hasValue());
}

} // namespace
