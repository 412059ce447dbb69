/*
 * Seeds an in-memory preference store with encoded rules, runs the rule service over it, and
 * checks the returned values, the service's list and the text left in the store. The fixture
 * installs the store before each test and takes it out afterwards. The service picks up stored
 * rules on first use, so a test must write its rules before the first service call. Where a test
 * needs a second load from the store, it builds a new service instead of reusing one that has
 * already loaded.
 */
#include "rules/user_rule_service.h"

#include "platform/preferences.h"
#include "support/memory_preferences.h"
#include "support/run_task.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace bw;

namespace {

class UserRuleServiceTest : public ::testing::Test
{
protected:
    void SetUp() override { m_usePreferences.emplace(installedPreferences(), &m_prefs); }
    void TearDown() override { m_usePreferences.reset(); }

    // n direct suffix rules "s<i>.example".
    void fill(int n)
    {
        // Ids start at 1000 and orders at 0, so fill(2) stores ids 1000 and 1001 with orders 0 and
        // 1. Tests that name an id rely on this numbering.
        QList<UserRule> rules;
        for (int i = 0; i < n; ++i)
            rules.append(UserRule{1000 + i, QStringLiteral("s%1.example").arg(i), UserRuleMatch::suffix,
                                  UserRuleTarget::direct, true, i, std::nullopt, 1});
        // A failed assertion here returns from fill() alone, which has to return void for
        // ASSERT_TRUE to compile.
        ASSERT_TRUE(m_prefs.setString(kUserRulesKey, encodeUserRules(rules)));
    }

    test::MemoryPreferences m_prefs;
    // Held as an optional because the override is made in SetUp and dropped in TearDown. It points
    // at m_prefs, which is declared first and so outlives it.
    std::optional<ScopedOverride<Preferences *>> m_usePreferences;
    // Constructed before SetUp installs the store, which works because the rules are read later,
    // on the first call that needs them.
    UserRuleService m_service;
};

// The pattern doubles as raw text and normalized pattern, since these cases start after parsing.
BulkRuleLine line(const QString &pattern, UserRuleTarget target = UserRuleTarget::direct,
                  std::optional<QString> error = std::nullopt)
{
    return BulkRuleLine{pattern, pattern, UserRuleMatch::suffix, target, error};
}

// The cap is 500 rules: 499 stored plus one add reaches it, and the next add returns false and
// changes nothing.
TEST_F(UserRuleServiceTest, SingleAddStopsAtTheCap)
{
    fill(499);
    EXPECT_TRUE(test::runTask(m_service.addUserRule(true, UserRuleMatch::exact, "a.example", UserRuleTarget::proxy)));
    EXPECT_FALSE(test::runTask(m_service.addUserRule(true, UserRuleMatch::exact, "b.example", UserRuleTarget::proxy)));
    EXPECT_EQ(m_service.rules().size(), 500);
    // The stored orders run from 0 to 498, so the added rule takes the next one, 499.
    EXPECT_EQ(m_service.rules().last().order, 499);
    // Decoding the stored text shows that the accepted rule was saved and not just kept in memory.
    auto stored = decodeUserRules(*m_prefs.getString(kUserRulesKey));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 500);
}

TEST_F(UserRuleServiceTest, BulkAddRoomDuplicatesAndErrors)
{
    struct Case
    {
        const char *name;
        int existing;
        QList<BulkRuleLine> lines;
        int added;
        int skipped;
        bool capHit;
    };
    QList<BulkRuleLine> ten;
    for (int i = 0; i < 10; ++i)
        ten.append(line(QStringLiteral("new%1.example").arg(i)));
    // With 495 stored, ten new lines fill the five free places and the other five are skipped with
    // capHit set. A duplicate needs the same target too: s0.example as a proxy rule is added
    // beside the direct one. A line with an error counts as skipped but takes no room, so with 499
    // stored the valid line beside it still becomes the 500th rule and capHit stays false.
    const QList<Case> cases = {
        {"room for five of ten", 495, ten, 5, 5, true},
        {"no room at all", 500, ten, 0, 10, true},
        {"duplicate of a stored rule", 1, {line("s0.example"), line("s0.example", UserRuleTarget::proxy)}, 1, 1,
         false},
        {"duplicate within the call", 0, {line("x.example"), line("x.example")}, 1, 1, false},
        {"error lines never hit the cap", 499, {line("bad", UserRuleTarget::direct, "格式错误"), line("ok.example")},
         1, 1, false},
        {"errors after the room is used", 499, {line("ok.example"), line("bad", UserRuleTarget::direct, "e")}, 1, 1,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one store, so what the previous case saved has to go before the next
        // fill.
        for (const QString &key : m_prefs.keys())
            ASSERT_TRUE(m_prefs.remove(key));
        fill(c.existing);
        // A new service per case, because one that has already loaded would keep the earlier
        // case's rules in memory.
        UserRuleService service;
        const BulkAddResult result = test::runTask(service.addUserRules(c.lines));
        EXPECT_EQ(result.added.size(), c.added);
        EXPECT_EQ(result.skipped.size(), c.skipped);
        EXPECT_EQ(result.capHit, c.capHit);
        // Skipped lines must leave no trace in the list, whatever the reason for the skip.
        EXPECT_EQ(service.rules().size(), c.existing + c.added);
    }
}

TEST_F(UserRuleServiceTest, LoadsOlderKeyTextIdsAndGuardsAPendingSwitch)
{
    // Rules under the older key, listed out of order, with one id as text, one pattern padded with
    // spaces and one pattern empty.
    ASSERT_TRUE(m_prefs.setString(kUserRulesOldKey, R"([{"id":"123","pattern":" b.example ","order":2},)"
                                                    R"({"id":5,"pattern":"","order":0},)"
                                                    R"({"id":7,"pattern":"a.example","order":1}])"));
    UserRuleService service;
    // No rule has id -1, so this call changes nothing itself and serves to trigger the load.
    test::runTask(service.removeUserRule(-1));
    ASSERT_TRUE(service.isLoaded());
    // The entry with the empty pattern is dropped; the other two are sorted by order, so id 7
    // (order 1) comes before id 123 (order 2).
    ASSERT_EQ(service.rules().size(), 2);
    EXPECT_EQ(service.rules()[0].id, 7);
    EXPECT_EQ(service.rules()[1].id, 123);
    EXPECT_EQ(service.rules()[1].pattern, "b.example");
    // Loading copies the rules to the current key and leaves the older key in place.
    EXPECT_TRUE(m_prefs.getString(kUserRulesKey).has_value());
    EXPECT_TRUE(m_prefs.getString(kUserRulesOldKey).has_value());

    // While this marker is set, a new service loads as empty although both keys still hold rules.
    ASSERT_TRUE(m_prefs.setString(kScopeSwitchPendingKey, "x"));
    UserRuleService guarded;
    test::runTask(guarded.removeUserRule(-1));
    EXPECT_TRUE(guarded.isLoaded());
    EXPECT_TRUE(guarded.rules().isEmpty());
}

TEST_F(UserRuleServiceTest, ReorderKeepsOtherSectionsAndRenumbers)
{
    // Direct rules sit at positions 0, 2 and 4, with a proxy and a reject rule between them, and
    // the orders have gaps.
    const QList<UserRule> rules = {
        {1, "d1", UserRuleMatch::suffix, UserRuleTarget::direct, true, 3, std::nullopt, 1},
        {2, "p1", UserRuleMatch::suffix, UserRuleTarget::proxy, true, 5, std::nullopt, 1},
        {3, "d2", UserRuleMatch::suffix, UserRuleTarget::direct, true, 7, std::nullopt, 1},
        {4, "r1", UserRuleMatch::suffix, UserRuleTarget::reject, true, 8, std::nullopt, 1},
        {5, "d3", UserRuleMatch::suffix, UserRuleTarget::direct, true, 9, std::nullopt, 1},
    };
    ASSERT_TRUE(m_prefs.setString(kUserRulesKey, encodeUserRules(rules)));
    // 2 is not a direct rule and 99 names nothing; 1 was left out and goes last.
    test::runTask(m_service.reorderUserRuleSection(UserRuleTarget::direct, {5, 2, 99, 3}));
    QList<qint64> ids;
    QList<qint64> orders;
    for (const UserRule &r : m_service.rules()) {
        ids.append(r.id);
        orders.append(r.order);
    }
    // The direct positions are refilled with 5, 3 and then the omitted 1, while 2 and 4 keep
    // positions 1 and 3.
    EXPECT_EQ(ids, (QList<qint64>{5, 2, 3, 4, 1}));
    // The whole list is renumbered from 0, so the old orders 3, 5, 7, 8, 9 become 0 to 4.
    EXPECT_EQ(orders, (QList<qint64>{0, 1, 2, 3, 4}));
}

TEST_F(UserRuleServiceTest, ErrorsRecordedAndClearedByAnEdit)
{
    fill(2);
    test::runTask(m_service.removeUserRule(-1));
    m_service.updateRuleErrors({{1000, "格式错误"}});
    EXPECT_EQ(m_service.rules()[0].lastError, "格式错误");
    // The error is saved with the rule, as readable characters and not as JSON escapes.
    EXPECT_NE(m_prefs.getString(kUserRulesKey)->indexOf("格式错误"), -1);
    // Editing a rule drops its recorded error, since that error described the old pattern.
    const auto edited = test::runTask(m_service.updateUserRule(1000, false, QStringLiteral("z.example")));
    ASSERT_TRUE(edited);
    EXPECT_FALSE(edited->lastError);
    EXPECT_FALSE(edited->enabled);
    EXPECT_EQ(m_service.rules()[0], *edited);
    // An unknown id gives an empty result.
    EXPECT_FALSE(test::runTask(m_service.updateUserRule(42, true)));
}

TEST_F(UserRuleServiceTest, ExportMatchesTheSupportText)
{
    const QList<UserRule> rules = {
        {1, "a.example", UserRuleMatch::suffix, UserRuleTarget::direct, true, 0, std::nullopt, 1},
        {2, "bad", UserRuleMatch::keyword, UserRuleTarget::direct, false, 1, QStringLiteral("格式错误"), 1},
        {3, "app.exe", UserRuleMatch::process, UserRuleTarget::reject, true, 2, std::nullopt, 1},
    };
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6));
    // The body is the same for both switch states except for %1. The failed rule appears twice, in
    // its own group and again in the failed section with its error.
    const QString common = QStringLiteral("总开关：%1\n"
                                          "\n"
                                          "【走直连】共 2 条\n"
                                          "  ✓ a.example（包含子域名）\n"
                                          "  ✗ bad（包含关键词）\n"
                                          "\n"
                                          "【走代理】无\n"
                                          "\n"
                                          "【禁止联网】共 1 条\n"
                                          "  ✓ app.exe（按应用）\n"
                                          "\n"
                                          "【⚠️ 失效规则】共 1 条\n"
                                          "  ✗ bad — 格式错误\n"
                                          "\n"
                                          "==================================\n"
                                          "请把以上内容发送给客服，方便快速定位问题。");
    const QString head = QStringLiteral("=========== 本地规则导出 ===========\n导出时间：2026-03-04 05:06\n");
    EXPECT_EQ(userRulesExportText(rules, false, at),
              head + QStringLiteral("共 3 条，已生效 2 条\n") + common.arg(QStringLiteral("✅ 已启用")));
    // Pausing brings the count in force to 0, but the tick beside each enabled rule stays.
    EXPECT_EQ(userRulesExportText(rules, true, at),
              head + QStringLiteral("共 3 条，当前生效 0 条（总开关已暂停）\n")
                  + common.arg(QStringLiteral("⏸️ 已暂停（所有本地规则不生效）")));
}

TEST_F(UserRuleServiceTest, AccountSwitchClearAndArchiveDeletion)
{
    fill(1);
    // Archived copies use the plain key plus an account suffix; the owner key is stored
    // separately.
    ASSERT_TRUE(m_prefs.setString(kUserRulesKey + ".acct-a", "[]"));
    ASSERT_TRUE(m_prefs.setBool(kUserRulesPausedKey + ".acct-a", true));
    ASSERT_TRUE(m_prefs.setString(kUserRulesOwnerKey, "acct-b"));
    m_service.clearUserRulesForAccountSwitch();
    // Clearing also marks the service as loaded, though nothing was loaded before, so a later call
    // has no old rules to bring back.
    EXPECT_TRUE(m_service.isLoaded());
    EXPECT_TRUE(m_service.rules().isEmpty());
    EXPECT_FALSE(m_prefs.contains(kUserRulesKey));
    m_service.deleteUserRuleArchives();
    // No key may survive the two calls together, including the archived pause flag and the owner.
    EXPECT_TRUE(m_prefs.keys().isEmpty());
    EXPECT_TRUE(looksLikeIpv6("2001:db8::1"));
    EXPECT_FALSE(looksLikeIpv6("10.0.0.1"));
    // A range with a prefix length does not count as an address here.
    EXPECT_FALSE(looksLikeIpv6("2001:db8::/32"));
}

} // namespace
