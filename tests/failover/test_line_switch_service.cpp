// The confirmed switch to a suggested line over a scripted core change, and
// the stored record of answers in memory preferences on the fake clock.

#include "failover/line_switch_service.h"

#include "models/records/app_log.h"
#include "models/state/global_state.h"
#include "platform/one_shot.h"
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;

constexpr qint64 kDay = 24LL * 3600 * 1000;

class LineSwitchServiceTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The lines as written, without the app log's "[APP] ".
        setAppLogListSink([this](const Log &l) { logs.append(l.payload.mid(6)); });
        globalState().setNavigator(&navigator);
        QObject::connect(&globalState(), &GlobalState::noticeRequested, &navigator,
                         [this](const QString &, const QString &text) { notices.append(text); });
        ports.change = [this](QString group, QString proxy) -> QCoro::Task<std::optional<QString>> {
            changes.append(group + u'=' + proxy);
            if (hold)
                co_await *hold;
            co_return reply;
        };
        ports.persist = [this](QString group, QString proxy) -> QCoro::Task<bool> {
            stored.append(group + u'=' + proxy);
            co_return true;
        };
        service.emplace(ports);
    }
    void TearDown() override
    {
        globalState().setNavigator(nullptr);
        setAppLogListSink({});
    }
    LineSwitchResult switchNow(qint64 from = 5, qint64 to = 7)
    {
        return test::runTask(service->switchToRecommendedLine(QStringLiteral("HK"), from, to, QStringLiteral("HK 02")));
    }
    Json stateNow() { return loadLineRecommendationState(clock->nowMs()); }
    QString storedText() const
    {
        return prefs.getString(QString::fromLatin1(kLineRecommendationStateKey)).value_or(QString());
    }

    test::ScopedFakeClock clock;
    test::MemoryPreferences prefs;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    QObject navigator;
    LineSwitchPorts ports;
    std::optional<LineSwitchService> service;
    std::optional<QString> reply = QString();
    std::optional<OneShot<bool>> hold;
    QStringList changes, stored, notices, logs;
};

TEST_F(LineSwitchServiceTest, ASwitchMarksTheOldLineForThirtyDaysAndQuietsPromptsForADay)
{
    const LineSwitchResult result = switchNow();
    EXPECT_EQ(result, (LineSwitchResult{true, std::nullopt}));
    EXPECT_EQ(changes, QStringList{QStringLiteral("HK=HK 02")});
    EXPECT_EQ(stored, QStringList{QStringLiteral("HK=HK 02")});
    EXPECT_EQ(notices, QStringList{QStringLiteral("已切换到建议线路，可在线路页随时改回")});
    EXPECT_TRUE(logs.contains(QStringLiteral("[line-switch] switch_confirmed from_line_id=5 to_line_id=7 group=HK")));

    const qint64 t0 = clock->nowMs();
    Json state = stateNow();
    EXPECT_TRUE(isSwitchedAwayFrom(state, 5, t0 + 30 * kDay - 1));
    EXPECT_FALSE(isSwitchedAwayFrom(state, 5, t0 + 30 * kDay));
    EXPECT_FALSE(isSwitchedAwayFrom(state, 7, t0));
    EXPECT_EQ(persistedSuppressionReason(state, 9, t0 + kDay - 1), QStringLiteral("global_24h")) << "any line";
    EXPECT_EQ(persistedSuppressionReason(state, 9, t0 + kDay), std::nullopt);
}

TEST_F(LineSwitchServiceTest, ARefusedChangeIsAFailedSwitchAndAnUnansweredOneCountsAsDone)
{
    reply = QStringLiteral("proxy not found");
    const LineSwitchResult refused = switchNow();
    EXPECT_EQ(refused, (LineSwitchResult{false, QStringLiteral("proxy not found")}));
    EXPECT_TRUE(stored.isEmpty()) << "a refused choice is not stored";
    EXPECT_EQ(notices, QStringList{QStringLiteral("切换失败，请稍后在线路页手动选择")});
    EXPECT_TRUE(logs.contains(
        QStringLiteral("[line-switch] switch_failed from_line_id=5 to_line_id=7 group=HK error=proxy not found")));
    Json state = stateNow();
    EXPECT_FALSE(isSwitchedAwayFrom(state, 5, clock->nowMs())) << "no switched-away mark";
    EXPECT_EQ(persistedSuppressionReason(state, 5, clock->nowMs()), QStringLiteral("global_24h"))
        << "still an answered prompt";

    reply.reset();
    EXPECT_TRUE(switchNow(8, 9).ok);
    EXPECT_TRUE(isSwitchedAwayFrom(stateNow(), 8, clock->nowMs()));
}

TEST_F(LineSwitchServiceTest, OneSwitchRunsAtATime)
{
    hold.emplace();
    QCoro::Task<LineSwitchResult> first =
        service->switchToRecommendedLine(QStringLiteral("HK"), 5, 7, QStringLiteral("HK 02"));
    ASSERT_TRUE(service->switching());
    EXPECT_EQ(switchNow(6, 8), (LineSwitchResult{false, QStringLiteral("switch_in_progress")}));
    EXPECT_EQ(notices, QStringList{QStringLiteral("正在切换线路，请稍后")});
    EXPECT_EQ(changes.size(), 1);
    hold->complete(true);
    EXPECT_TRUE(test::runTask(std::move(first)).ok);
    EXPECT_FALSE(service->switching());
}

TEST_F(LineSwitchServiceTest, TheRecordKeepsTheLatestEightyAndDropsWhatRanOut)
{
    const qint64 now = clock->nowMs();
    Json stored = Json::object();
    Json dismiss = Json::object();
    for (int id = 1; id <= 100; ++id)
        dismiss[std::to_string(id)] = now + id * 1000;
    dismiss["200"] = now - 1; // ran out
    stored["line_dismiss_until"] = dismiss;
    stored["kept_key"] = "kept";
    ASSERT_TRUE(prefs.setString(QString::fromLatin1(kLineRecommendationStateKey), fromStd(stored.dump())));

    Json state = stateNow();
    EXPECT_FALSE(parseLineIdTimeMap(state["line_dismiss_until"]).contains(200)) << "gone from memory at load";
    EXPECT_TRUE(storedText().contains(QStringLiteral("\"200\""))) << "loading writes nothing";

    ASSERT_TRUE(dismissLineFor7Days(state, 300, now));
    const Json written = Json::parse(storedText().toStdString());
    const std::map<qint64, qint64> map = parseLineIdTimeMap(written["line_dismiss_until"]);
    EXPECT_EQ(map.size(), 80u);
    EXPECT_TRUE(map.contains(300)) << "the new dismissal is the latest";
    EXPECT_TRUE(map.contains(100) && map.contains(22) && !map.contains(21)) << "the oldest go first";
    EXPECT_FALSE(map.contains(200));
    EXPECT_EQ(written["kept_key"], "kept") << "keys this build does not know survive";
    EXPECT_EQ(persistedSuppressionReason(written, 300, now + kDay), QStringLiteral("line_7d"));
    EXPECT_EQ(persistedSuppressionReason(written, 300, now + 7 * kDay), std::nullopt);
}

TEST_F(LineSwitchServiceTest, WhatCannotBeReadIsEmptyAndReplacedAtTheNextWrite)
{
    for (const QString &text : {QStringLiteral("{not json"), QStringLiteral("[1,2]"), QStringLiteral("  "),
                                QStringLiteral("\"text\"")}) {
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kLineRecommendationStateKey), text));
        EXPECT_EQ(readLineRecommendationState(), Json::object()) << text.toStdString();
    }
    Json state = stateNow();
    ASSERT_TRUE(markPromptedAfterFailedSwitch(state, clock->nowMs()));
    const Json written = Json::parse(storedText().toStdString(), nullptr, false);
    ASSERT_TRUE(written.is_object());
    EXPECT_EQ(readLooseInt(written["global_prompted_at"]), clock->nowMs());
}

TEST(LineRecommendationRecord, LooseIntegersAndLineIdMaps)
{
    struct Case
    {
        const char *json;
        std::optional<qint64> expected;
    };
    const Case ints[] = {{"12", 12},           {"-3", -3},         {"12.9", 12},  {"-12.9", -12},
                         {"\"42\"", 42},       {"\" 7 \"", 7},     {"\"4x\"", {}}, {"\"1.5\"", {}},
                         {"true", {}},         {"null", {}},       {"[1]", {}},   {"1e300", {}},
                         {"18446744073709551615", {}}};
    for (const Case &c : ints)
        EXPECT_EQ(readLooseInt(Json::parse(c.json)), c.expected) << c.json;

    const Json map = Json::parse(R"({"5": 10, "0": 1, "-2": 1, "x": 1, "7": "20", "8": "x", "9": 3.7})");
    EXPECT_EQ(parseLineIdTimeMap(map), (std::map<qint64, qint64>{{5, 10}, {7, 20}, {9, 3}}));
    EXPECT_TRUE(parseLineIdTimeMap(Json::parse("[1]")).empty());
    EXPECT_EQ(pruneTimestampMap({{5, 10}, {7, 20}}, 10), Json::parse(R"({"7": 20})"));
}

} // namespace
