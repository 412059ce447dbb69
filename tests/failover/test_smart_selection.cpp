// The sleeping smart selection: its status through start and stop, the
// service's permission and tier preference arriving through a reply's meta,
// the user's switch with its kept decisions, and the stored state it reads.

#include "failover/smart_selection.h"

#include "api/line_setting_prefs.h"
#include "models/records/app_log.h"
#include "platform/preferences.h"
#include "support/fake_clock.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace bw {
namespace {

using test::runTask;

class SmartSelectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setAppLogListSink([this](const Log &l) {
            if (l.payload.contains(QStringLiteral("[smart-selection]")))
                lines.append(l.payload);
        });
    }
    void TearDown() override { setAppLogListSink({}); }

    test::MemoryPreferences prefs;
    ScopedOverride<Preferences *> usePrefs{installedPreferences(), &prefs};
    test::ScopedFakeClock clock;
    SmartSelectionManager manager;
    QStringList lines;
};

TEST_F(SmartSelectionTest, TheReasonFollowsStartAndStopAndNothingEverRuns)
{
    EXPECT_EQ(manager.status.value(), SmartSelectionStatus{});
    EXPECT_EQ(manager.status.value().reason, QStringLiteral("尚未初始化"));

    ASSERT_TRUE(prefs.setBool(QString::fromLatin1(kSmartSelectionUserEnabledKey), true));
    manager.startSmartSelection();
    EXPECT_EQ(manager.status.value().reason, QStringLiteral("已沉睡（评估循环关闭）"));
    EXPECT_TRUE(manager.status.value().userEnabled);
    EXPECT_FALSE(manager.status.value().running);

    // A second start reloads nothing.
    ASSERT_TRUE(prefs.setBool(QString::fromLatin1(kSmartSelectionUserEnabledKey), false));
    manager.startSmartSelection();
    EXPECT_TRUE(manager.status.value().userEnabled);

    const qint64 generation = manager.generation();
    manager.stopSmartSelection();
    EXPECT_EQ(manager.status.value().reason, QStringLiteral("管理器未启动"));
    EXPECT_FALSE(manager.status.value().running);
    EXPECT_EQ(manager.generation(), generation + 1);
}

TEST_F(SmartSelectionTest, APermissionWhileNotStartedIsStoredAndRepublished)
{
    runTask(saveSmartSelectionAllowed(true));
    manager.refreshSmartSelection();
    EXPECT_EQ(prefs.getBool(QString::fromLatin1(kSmartSelectionAllowedKey)), true);
    EXPECT_TRUE(manager.status.value().allowed);
    EXPECT_EQ(manager.status.value().reason, QStringLiteral("管理器未启动"));
}

TEST_F(SmartSelectionTest, OnlyTheThreeTierTextsAreStored)
{
    runTask(saveLineTierPreference(QStringLiteral("Auto")));
    EXPECT_FALSE(prefs.contains(QString::fromLatin1(kLineTierPreferenceKey)));
    runTask(saveLineTierPreference(QStringLiteral("relay_first")));
    ASSERT_TRUE(test::waitUntil([&] { return prefs.contains(QString::fromLatin1(kLineTierPreferenceKey)); }));
    EXPECT_EQ(prefs.getString(QString::fromLatin1(kLineTierPreferenceKey)), QStringLiteral("relay_first"));
}

TEST_F(SmartSelectionTest, TheUserSwitchKeepsTheEightyNewestDecisionsAndLogsEach)
{
    for (int i = 0; i < 100; ++i) {
        clock->advance(1000);
        manager.setSmartSelectionUserEnabled(i % 2 == 0);
    }
    EXPECT_EQ(lines.size(), 100);
    const QList<SmartSelectionDecision> kept = manager.decisions.value();
    ASSERT_EQ(kept.size(), 80);
    EXPECT_EQ(kept.first().decision, QStringLiteral("user_disabled"));
    EXPECT_EQ(kept.first().at, clock->localNow());
    EXPECT_GT(kept.first().at, kept.last().at);
    EXPECT_TRUE(lines.last().contains(QStringLiteral("[smart-selection] ") +
                                      kept.first().at.toOffsetFromUtc(kept.first().at.offsetFromUtc())
                                          .toString(Qt::ISODateWithMs) +
                                      QStringLiteral(" user_disabled")));
    EXPECT_EQ(prefs.getBool(QString::fromLatin1(kSmartSelectionUserEnabledKey)), false);
    EXPECT_FALSE(manager.status.value().userEnabled);
    EXPECT_TRUE(manager.status.value().recentDecisions.isEmpty());
}

TEST_F(SmartSelectionTest, TheStoredStateIsReadLeniently)
{
    struct Case
    {
        const char *stored;
        std::optional<qint64> lastSwitchMs;
        QString lastDecision;
    };
    const QList<Case> cases{
        {R"({"last_switch_at": 1767000000000, "last_decision": "kept"})", 1767000000000, QStringLiteral("kept")},
        {R"({"last_switch_at": "1767000000000"})", 1767000000000, QString()},
        {R"({"last_switch_at": 1767000000000.9, "last_decision": 3})", 1767000000000, QStringLiteral("3")},
        {R"({"last_switch_at": 0, "last_decision": "x"})", std::nullopt, QStringLiteral("x")},
        {R"({"last_switch_at": "soon"})", std::nullopt, QString()},
        {R"([1767000000000])", std::nullopt, QString()},
        {R"(not json)", std::nullopt, QString()},
        {"", std::nullopt, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(prefs.setString(QString::fromLatin1(kSmartSelectionStateKey), QString::fromUtf8(c.stored)));
        manager.refreshSmartSelection();
        const SmartSelectionStatus s = manager.status.value();
        EXPECT_EQ(s.lastSwitchAt ? std::optional<qint64>(s.lastSwitchAt->toMSecsSinceEpoch()) : std::nullopt,
                  c.lastSwitchMs);
        EXPECT_EQ(s.lastDecision, c.lastDecision);
    }
}

} // namespace
} // namespace bw
