// The message record's value rules as one table over the reply's odd values,
// the stored id lists, the openable links, the centre's order and the time
// texts in a set time zone.

#include "support/app_message.h"
#include "support/fake_clock.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace bw {
namespace {

// Gives a row id 1 when it names none, because a record without a usable id is refused and the
// field under test would then go unread. An id the row sets itself is kept.
Json withId(Json fields)
{
    if (!fields.contains("id"))
        fields["id"] = 1;
    return fields;
}

TEST(AppMessageValues, EachFieldFollowsItsRule)
{
    struct Row
    {
        const char *name;
        Json object;
        std::optional<AppMessage> expected; // only the fields the row is about
        // Left empty in the rows that expect a refusal. Calling an empty std::function throws
        // std::bad_function_call, so the loop calls it just when a message came back.
        std::function<bool(const AppMessage &)> check;
    };
    // These three helpers build a check for one field. Each check captures its value by copy, so
    // it still works after the helper has returned.
    const auto id = [](qint64 v) { return [v](const AppMessage &m) { return m.id == v; }; };
    const auto level = [](const char *v) { return [v](const AppMessage &m) { return m.level == QString::fromUtf8(v); }; };
    const auto pinned = [](bool v) { return [v](const AppMessage &m) { return m.isPinned == v; }; };
    // AppMessage{} marks a row as accepted and std::nullopt marks it as refused. A bad id refuses
    // the whole record, while a bad value in another field falls back to a default: level 3
    // becomes "info", created_at true becomes 0. The id 18446744073709551615 is 2^64 - 1, above
    // the qint64 maximum of 9223372036854775807, and must not wrap to -1.
    const Row rows[] = {
        {"id as a decimal text", {{"id", "42"}}, AppMessage{}, id(42)},
        {"id 0", {{"id", 0}}, std::nullopt, {}},
        {"id as the text -3", {{"id", "-3"}}, std::nullopt, {}},
        {"id as a text that is no number", {{"id", "4x"}}, std::nullopt, {}},
        {"id as the fraction 4.5", {{"id", 4.5}}, std::nullopt, {}},
        {"no id", {{"title", "t"}}, std::nullopt, {}},
        {"id past the 64-bit range", {{"id", 18446744073709551615ULL}}, std::nullopt, {}},
        {"empty level", withId({{"level", ""}}), AppMessage{}, level("info")},
        {"level not a text", withId({{"level", 3}}), AppMessage{}, level("info")},
        {"level in capitals stays", withId({{"level", "Security"}}), AppMessage{}, level("Security")},
        {"is_pinned \" Yes \"", withId({{"is_pinned", " Yes "}}), AppMessage{}, pinned(true)},
        {"is_pinned 2", withId({{"is_pinned", 2}}), AppMessage{}, pinned(true)},
        {"is_pinned \"1\"", withId({{"is_pinned", "1"}}), AppMessage{}, pinned(true)},
        {"is_pinned \"no\"", withId({{"is_pinned", "no"}}), AppMessage{}, pinned(false)},
        {"is_pinned null", withId({{"is_pinned", nullptr}}), AppMessage{}, pinned(false)},
        {"is_pinned []", withId({{"is_pinned", Json::array()}}), AppMessage{}, pinned(false)},
        {"is_pinned 0.5", withId({{"is_pinned", 0.5}}), AppMessage{}, pinned(false)},
        {"expire_at as a text", withId({{"expire_at", "1700000000"}}), AppMessage{},
         [](const AppMessage &m) { return m.expireAt == 1700000000; }},
        {"created_at as a bool", withId({{"created_at", true}}), AppMessage{},
         [](const AppMessage &m) { return m.createdAt == 0; }},
        {"title not a text", withId({{"title", 5}, {"content", "c"}}), AppMessage{},
         [](const AppMessage &m) { return m.title.isEmpty() && m.content == u"c"; }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<AppMessage> got = appMessageFromJson(row.object);
        // Compares presence alone; the field values are judged by check. A mismatch returns from
        // the test body, so the rows after it do not run.
        ASSERT_EQ(got.has_value(), row.expected.has_value());
        if (got)
            EXPECT_TRUE(row.check(*got));
    }
}

TEST(AppMessageValues, TheListKeepsTheServersOrderAndSkipsWhatIsNoMessage)
{
    // Of the seven elements, four are dropped: the text, id 0, null and the empty array. The id
    // given as "1" counts as a number, which leaves 3, 1, 2 in their given order.
    const Json data = Json::parse(R"([{"id":3},"text",{"id":0},null,{"id":"1"},[],{"id":2}])");
    QList<qint64> ids;
    for (const AppMessage &m : parseAppMessageList(data))
        ids.append(m.id);
    EXPECT_EQ(ids, (QList<qint64>{3, 1, 2}));
    // Data given as an object (or anything but an array) is an empty list.
    EXPECT_TRUE(parseAppMessageList(Json::parse(R"({"id":1})")).isEmpty());
    EXPECT_TRUE(parseAppMessageList(Json()).isEmpty());
}

TEST(AppMessageValues, StoredIdListsSkipWhatDoesNotParseAndKeepEachIdOnce)
{
    // The second "4" is dropped and the first keeps its place. -7 stays, because this reader asks
    // whether a text parses as a 64-bit integer and not whether it is positive, unlike the message
    // id rule.
    EXPECT_EQ(readStoredIdList({"4", "x", "2", "4", "", "-7", "1.5", "99999999999999999999"}),
              (QList<qint64>{4, 2, -7}));
}

TEST(AppMessageValues, OnlyHttpAndHttpsLinksAreActions)
{
    for (const char *url : {"https://brindlewave.test/a", "http://x.test", "HTTPS://x.test/", "Http://x.test"})
        EXPECT_TRUE(isOpenableActionUrl(QString::fromLatin1(url))) << url;
    // "x.test/page" has no scheme at all. The last address has the right scheme but a space in its
    // host, so the scheme alone is not enough.
    for (const char *url : {"", "mailto:a@b.test", "ftp://x.test/f", "x.test/page", "javascript:alert(1)",
                            "file:///etc/passwd", "https://exa mple.test"})
        EXPECT_FALSE(isOpenableActionUrl(QString::fromLatin1(url))) << url;
}

TEST(AppMessageValues, TheCentreListsPinnedFirstThenTheNewerWithoutReorderingItsInput)
{
    // Id 3 is the newest but is not pinned, so it goes last. Between the two pinned ones 200 beats
    // 100, which puts 2 before 1.
    const QList<AppMessage> served{{.id = 1, .isPinned = true, .createdAt = 100},
                                   {.id = 3, .createdAt = 300},
                                   {.id = 2, .isPinned = true, .createdAt = 200}};
    QList<qint64> order;
    for (const AppMessage &m : sortedForCentre(served))
        order.append(m.id);
    EXPECT_EQ(order, (QList<qint64>{2, 1, 3}));
    EXPECT_EQ(served.first().id, 1);
}

class MessageTimeText : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Asia/Shanghai: eight hours ahead of UTC, no daylight saving, so a
        // date in UTC and the local one differ in the evening.
        setenv("TZ", "Asia/Shanghai", 1);
        // setenv changes just the environment; tzset makes the C library read the zone from it
        // again.
        tzset();
    }
    // 2024-03-12 18:00 UTC, 2024-03-13 02:00 in Shanghai.
    test::ScopedFakeClock fake{QDateTime::fromString(QStringLiteral("2024-03-12T18:00:00Z"), Qt::ISODate)
                                   .toMSecsSinceEpoch()};
    // The clock counts milliseconds and the message stamps count seconds, hence the division.
    qint64 now() { return fake->nowMs() / 1000; }
};

TEST_F(MessageTimeText, AgesAndTheLocalDate)
{
    const qint64 minute = 60;
    const qint64 hour = 3600;
    const qint64 day = 86400;
    // Ages round down: 61 minutes is 1 hour, and 6 days 23 hours is still 6 days. From 7 days on
    // the local date is shown. Zero and negative stamps give no text, a future one reads as just
    // now. The largest qint64 would overflow if multiplied by 1000, so it must give an empty text
    // and not a wrapped date.
    const std::pair<qint64, const char *> rows[] = {
        {0, ""},
        {-5, ""},
        {now() - 59, "刚刚"},
        {now() + 3 * day, "刚刚"},
        {now() - 5 * minute, "5 分钟前"},
        {now() - 61 * minute, "1 小时前"},
        {now() - 6 * day - 23 * hour, "6 天前"},
        // 2024-03-05 18:00 UTC is already the 6th in Shanghai.
        {now() - 7 * day, "2024-03-06"},
        {now() - 400 * day, "2023-02-07"},
        {8'640'000'000'001LL, ""},
        {std::numeric_limits<qint64>::max(), ""},
    };
    for (const auto &[at, text] : rows)
        EXPECT_EQ(messageTimeText(at), QString::fromUtf8(text)) << at;
}

} // namespace
} // namespace bw
