// The account record's lenient reading, the plan summary and the unavailable reason.

#include "account/user_info.h"
#include "platform/clock.h"
#include "support/fake_clock.h"

#include <gtest/gtest.h>

namespace {

using namespace bw;
using bw::test::FakeClock;

// Feeds JSON records through the account reader and checks what is derived from them: validity
// text, plan summary, labels, block reason and heartbeat merge. The tests start from a minimal
// record or from an active personal plan, and each table row lays a small patch over that base, so
// a row shows just what differs. Times are whole seconds taken from a fake clock that the fixture
// installs, which keeps day counts exact. Traffic limits are tested on the boundary and one byte
// below it.
constexpr qint64 kGiB = 1024LL * 1024 * 1024;
// In seconds, the unit of plan_expire and nowS().
constexpr qint64 kDay = 24 * 3600;

// Holds just the keys the reader insists on; dropping one makes the record unreadable, and all
// other fields fall back to defaults.
Json minimalRecord()
{
    return Json{{"id", 7},           {"email", "a@example.com"}, {"plan_name", "Basic"},
                {"plan_expire", 0}, {"transfer_used", 0},       {"transfer_total", 0}};
}

// Reports an unreadable record without stopping the test, and returns a default one so that the
// empty optional is never dereferenced.
UserInfo read(const Json &j)
{
    const auto u = fromJson<UserInfo>(j);
    EXPECT_TRUE(u.has_value()) << j.dump();
    return u ? *u : UserInfo{};
}

// Works on its own copy. Keys in the patch replace those of the same name and new ones are added,
// so with nested calls the outermost patch wins.
Json with(Json j, const Json &patch)
{
    if (patch.is_object()) // a table's empty patch arrives as null
        j.update(patch);
    return j;
}

class UserInfoTest : public ::testing::Test
{
protected:
    FakeClock fakeClock;
    // Declared after fakeClock, so the override ends before the clock it points to is destroyed.
    const ScopedOverride<Clock *> useClock{installedClock(), &fakeClock};
    // Integer division drops the milliseconds.
    qint64 nowS() const { return fakeClock.nowMs() / 1000; }

    // An active, bought personal plan a month from expiry.
    UserInfo personal(const Json &patch = Json::object())
    {
        // The test's patch goes on last and can undo any value here: {"class", 0} replaces the 3.
        return read(with(with(minimalRecord(), {{"plan_type", "P"},
                                                {"class", 3},
                                                {"has_bought", true},
                                                {"plan_expire", nowS() + 30 * kDay},
                                                {"transfer_total", 100 * kGiB}}),
                         patch));
    }
};

TEST_F(UserInfoTest, MinimalRecordTakesTheDefaults)
{
    const UserInfo u = read(minimalRecord());
    EXPECT_EQ(u.planType, "");
    EXPECT_EQ(u.serviceClass, 0);
    EXPECT_FALSE(u.hasBought);
    EXPECT_EQ(u.accountStatus, "active");
    EXPECT_EQ(u.effectiveDeviceCount, 0);
    EXPECT_EQ(u.inviteCode, "");
    EXPECT_EQ(u.paybackRate, 0.0);
    EXPECT_FALSE(u.suspendReason.has_value());
}

TEST_F(UserInfoTest, RequiredKeysMissingOrMistypedMakeTheRecordUnreadable)
{
    // Each key is tried twice, once absent and once as an array, which even the lenient reading
    // turns into neither text nor number.
    for (const char *key : {"id", "email", "plan_name", "plan_expire", "transfer_used", "transfer_total"}) {
        Json missing = minimalRecord();
        missing.erase(key);
        EXPECT_FALSE(fromJson<UserInfo>(missing).has_value()) << key;
        Json mistyped = minimalRecord();
        mistyped[key] = Json::array();
        EXPECT_FALSE(fromJson<UserInfo>(mistyped).has_value()) << key;
    }
    // A root that is no object is refused as a whole.
    EXPECT_FALSE(fromJson<UserInfo>(Json::array()).has_value());
}

TEST_F(UserInfoTest, LooseAndStrictFields)
{
    struct Case
    {
        Json patch;
        // A readable flag wins: "TRUE " is trimmed and case-folded, and 0 means false even with
        // class 3. An absent or unreadable flag is derived: class 3 or 4 gives true and class 2
        // false, while plan type EF gives false even at class 4. So "yes" with class 3 ends as
        // true, and "yes" alone as false.
        bool hasBought;
        // Read strictly: the text "3" and the fraction 2.5 both leave the default 0.
        qint64 serviceClass;
        // Read loosely: the text "7" gives 7, and 7.9 is cut to 7.
        qint64 deviceCount;
        // Follows device_count when its own key is absent or unreadable, so "x" beside 7.9 gives
        // 7, while a proper 5 beside 7 stays 5.
        qint64 effective;
        // As strict as the class: "3" gives 0, a plain 4 is taken.
        qint64 inviteNum;
    };
    const Case cases[] = {
        {{{"plan_type", "P"}, {"class", 3}}, true, 3, 0, 0, 0},
        {{{"plan_type", "P"}, {"class", 2}}, false, 2, 0, 0, 0},
        {{{"class", 4}}, true, 4, 0, 0, 0},
        {{{"plan_type", "EF"}, {"class", 4}}, false, 4, 0, 0, 0},
        {{{"has_bought", "TRUE "}}, true, 0, 0, 0, 0},
        {{{"has_bought", "yes"}, {"class", 3}}, true, 3, 0, 0, 0},
        {{{"has_bought", "yes"}}, false, 0, 0, 0, 0},
        {{{"has_bought", 0}, {"class", 3}}, false, 3, 0, 0, 0},
        {{{"device_count", "7"}}, false, 0, 7, 7, 0},
        {{{"device_count", 7.9}, {"effective_device_count", "x"}}, false, 0, 7, 7, 0},
        {{{"device_count", 7}, {"effective_device_count", 5}}, false, 0, 7, 5, 0},
        {{{"class", "3"}, {"invite_num", "3"}}, false, 0, 0, 0, 0},
        {{{"class", 2.5}, {"invite_num", 4}}, false, 0, 0, 0, 4},
    };
    for (const Case &c : cases) {
        const UserInfo u = read(with(minimalRecord(), c.patch));
        EXPECT_EQ(u.hasBought, c.hasBought) << c.patch.dump();
        EXPECT_EQ(u.serviceClass, c.serviceClass) << c.patch.dump();
        EXPECT_EQ(u.deviceCount, c.deviceCount) << c.patch.dump();
        EXPECT_EQ(u.effectiveDeviceCount, c.effective) << c.patch.dump();
        EXPECT_EQ(u.inviteNum, c.inviteNum) << c.patch.dump();
    }
}

TEST_F(UserInfoTest, WritesAllKeysInOrderAndReadsThemBack)
{
    // The payback rate goes in as the integer 1 so that the check below can show it is written as
    // a floating-point number.
    UserInfo u = personal({{"suspend_reason", "audit"}, {"payback_rate", 1}, {"invite_code", "X1"}});
    const Json j = toJson(u);
    std::vector<std::string> keys;
    // Walks the keys in stored order. The expected list is not alphabetical, so this holds only
    // while Json keeps insertion order.
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    const std::vector<std::string> expected{
        "id",           "email",          "plan_name",      "plan_type",
        "plan_expire",  "transfer_used",  "transfer_total", "class",
        "has_bought",   "account_status", "device_limit",   "device_count",
        "effective_device_count", "lan_share_total", "lan_share_self_count", "suspend_reason",
        "invite_code",  "invite_num",     "payback_rate"};
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(j["payback_rate"].is_number_float());
    EXPECT_TRUE(j["has_bought"].is_boolean());
    EXPECT_EQ(read(j), u);
}

TEST_F(UserInfoTest, RemainingValidity)
{
    UserInfo u = personal();
    // Zero means the record carries no expiry. The optional second argument, a count of seconds
    // left, is then used if given: 3 * 86400 + 5 is cut to 3 days.
    u.planExpire = 0;
    EXPECT_EQ(remainingValidityText(u), "长期可用");
    EXPECT_EQ(remainingValidityText(u, 3 * kDay + 5), "剩余 3 天");
    // 23 hours make 0 full days, which is worded as expiring today and not as 0 days.
    u.planExpire = nowS() + 23 * 3600;
    EXPECT_EQ(remainingValidityText(u), "今天到期");
    // 49 hours are 2 full days and one hour; the hour is dropped.
    u.planExpire = nowS() + 49 * 3600;
    EXPECT_EQ(remainingValidityText(u), "剩余 2 天");
    // An expiry in the record beats the argument: still 2 days, not 100.
    EXPECT_EQ(remainingValidityText(u, 100 * kDay), "剩余 2 天");
    // One second past the expiry is enough.
    u.planExpire = nowS() - 1;
    EXPECT_EQ(remainingValidityText(u), "已到期");
}

TEST_F(UserInfoTest, PlanSummaryBranches)
{
    struct Case
    {
        const char *name;
        Json patch;
        // Tells the page which kind of trouble to show. Suspension comes before expiry and
        // traffic, as the row that has all three shows.
        AccountDisplayIssue issue;
        const char *title;
        // No value means no hint at all. An active enterprise plan has a hint without having an
        // issue.
        std::optional<QString> hint;
        bool showTraffic;
    };
    const qint64 past = nowS() - kDay;
    // The total from which a personal plan that has run out is shown as suspended. The limit is
    // inclusive: exactly 200 GiB is suspended, one byte less is merely out of traffic.
    const qint64 large = 200 * kGiB;
    // The base plan has 100 GiB, none used and 30 days left. Setting transfer_used to 100 GiB
    // therefore makes used equal total, which already counts as depleted. Plan types are matched
    // trimmed and case-folded, so " ef " gets the EF wording. For the custom plan the record's
    // suspend_reason takes the place of the standard hint.
    const Case cases[] = {
        {"active personal", {}, AccountDisplayIssue::none, "剩余 30 天", std::nullopt, true},
        {"active enterprise", {{"plan_type", "ES"}}, AccountDisplayIssue::none, "剩余 30 天",
         QStringLiteral("企业客户可联系客服续费或调整服务"), false},
        {"disabled beats expiry and traffic",
         {{"account_status", "disabled"}, {"plan_expire", past}, {"transfer_used", 100 * kGiB}},
         AccountDisplayIssue::suspended, "账户停用", QStringLiteral("请联系Brindlewave在线客服处理"), false},
        {"class 0 with a future expiry", {{"class", 0}, {"has_bought", false}}, AccountDisplayIssue::expired,
         "试用已结束", QStringLiteral("开通套餐即可继续使用"), false},
        {"expired personal", {{"plan_expire", past}}, AccountDisplayIssue::expired, "套餐已到期",
         QStringLiteral("续费后即可继续使用"), false},
        {"expired EF in lower case", {{"plan_type", " ef "}, {"account_status", "expired"}},
         AccountDisplayIssue::expired, "流量套餐已到期", QStringLiteral("联系客服续费后即可继续使用"), false},
        {"expired ES", {{"plan_type", "ES"}, {"plan_expire", past}}, AccountDisplayIssue::expired,
         "企业套餐已到期", QStringLiteral("联系客服续费后即可继续使用"), false},
        {"EF out of traffic", {{"plan_type", "EF"}, {"transfer_used", 100 * kGiB}},
         AccountDisplayIssue::trafficDepleted, "流量套餐已用完", QStringLiteral("联系客服续费或增购流量套餐"),
         false},
        {"EL out of traffic", {{"plan_type", "el"}, {"account_status", "traffic_exhausted"}},
         AccountDisplayIssue::suspended, "账户状态异常", QStringLiteral("请联系客服协助处理"), false},
        {"custom plan with a reason", {{"plan_type", "CP"}, {"account_status", "traffic_exhausted"},
                                       {"suspend_reason", "审核中"}},
         AccountDisplayIssue::suspended, "账户停用", QStringLiteral("审核中"), false},
        {"large personal plan out of traffic", {{"transfer_total", large}, {"transfer_used", large}},
         AccountDisplayIssue::suspended, "账户停用", QStringLiteral("请联系Brindlewave在线客服处理"), false},
        {"just below the large plan", {{"transfer_total", large - 1}, {"transfer_used", large - 1}},
         AccountDisplayIssue::trafficDepleted, "流量已用完", QStringLiteral("升级套餐或等待流量重置"), false},
        {"trial out of traffic", {{"has_bought", false}, {"transfer_used", 100 * kGiB}},
         AccountDisplayIssue::trafficDepleted, "试用流量已用完", QStringLiteral("开通套餐即可继续使用"), false},
    };
    for (const Case &c : cases) {
        const PlanSummary s = planSummaryOf(personal(c.patch));
        EXPECT_EQ(s.issue, c.issue) << c.name;
        EXPECT_EQ(s.statusTitle, QString::fromUtf8(c.title)) << c.name;
        EXPECT_EQ(s.statusHint, c.hint) << c.name;
        EXPECT_EQ(s.hasIssue, c.issue != AccountDisplayIssue::none) << c.name;
        EXPECT_EQ(s.showTrafficUsage, c.showTraffic) << c.name;
    }
    // The status given replaces the record's, and "已到期" replaces the remaining text.
    const PlanSummary overridden = planSummaryOf(personal(), QStringLiteral("expired"));
    EXPECT_EQ(overridden.remainingText, "已到期");
    // The record's own expiry is still 30 days ahead, so this issue comes from the passed status
    // alone.
    EXPECT_EQ(overridden.issue, AccountDisplayIssue::expired);
}

TEST_F(UserInfoTest, PlanTablesFollowTheCode)
{
    struct Case
    {
        Json patch;
        const char *label;
        // 0 for the personal line, 1 for EF, 2 for ES and CO. An unknown type such as "ZZ" stays
        // at 0.
        int kind;
        // False for a total of 0, for a total of 200 GiB, and for ES, CO and the unknown type,
        // whatever their total.
        bool metered;
    };
    // A known plan type decides the label, except that an unbought P plan is labelled as a
    // registration trial. Without a type the trimmed plan name is used, so " Gold " gives "Gold".
    // If the name is empty too, the class chooses between not activated (0) and the general
    // wording.
    const Case cases[] = {
        {{}, "个人套餐", 0, true},
        {{{"has_bought", false}}, "注册试用", 0, true},
        {{{"plan_type", "a"}}, "注册试用", 0, true},
        {{{"plan_type", "T"}}, "试用服务", 0, true},
        {{{"plan_type", " Ef"}}, "流量套餐", 1, true},
        {{{"plan_type", "ES"}}, "企业套餐", 2, false},
        {{{"plan_type", "CO"}}, "定制出口", 2, false},
        {{{"plan_type", ""}, {"plan_name", " Gold "}}, "Gold", 0, true},
        {{{"plan_type", ""}, {"plan_name", ""}}, "当前服务", 0, true},
        {{{"plan_type", ""}, {"plan_name", ""}, {"class", 0}}, "未激活", 0, true},
        {{{"plan_type", "ZZ"}, {"plan_name", ""}}, "当前服务", 0, false},
        {{{"transfer_total", 0}}, "个人套餐", 0, false},
        {{{"transfer_total", 200 * kGiB}}, "个人套餐", 0, false},
    };
    for (const Case &c : cases) {
        const UserInfo u = personal(c.patch);
        EXPECT_EQ(planLabel(u), QString::fromUtf8(c.label)) << c.patch.dump();
        EXPECT_EQ(lineKind(u), c.kind) << c.patch.dump();
        // Kinds 1 and 2 share one label; only zero or non-zero matters here.
        EXPECT_EQ(lineLabel(u), c.kind ? QStringLiteral("企业线路") : QStringLiteral("个人线路"));
        EXPECT_EQ(trafficMetered(u), c.metered) << c.patch.dump();
    }
}

TEST_F(UserInfoTest, UnavailableReason)
{
    const qint64 large = 200 * kGiB;
    struct Case
    {
        Json patch;
        // No value means the account is not blocked.
        std::optional<BlockReason> reason;
    };
    // Disabled wins over class 0. Exhausted traffic reads as disabled for a CP plan or a total of
    // 200 GiB and more, and as exhausted one byte below. Class 0 means an ended plan or an ended
    // trial, depending on has_bought. A status the code doesn't know blocks nothing.
    const Case cases[] = {
        {{}, std::nullopt},
        {{{"account_status", "disabled"}, {"class", 0}}, BlockReason::disabled},
        {{{"account_status", "traffic_exhausted"}}, BlockReason::trafficExhausted},
        {{{"account_status", "traffic_exhausted"}, {"transfer_total", large}}, BlockReason::disabled},
        {{{"account_status", "traffic_exhausted"}, {"transfer_total", large - 1}}, BlockReason::trafficExhausted},
        {{{"account_status", "traffic_exhausted"}, {"plan_type", " cp"}}, BlockReason::disabled},
        {{{"account_status", "expired"}}, BlockReason::planExpired},
        {{{"class", 0}}, BlockReason::planExpired},
        {{{"class", 0}, {"has_bought", false}}, BlockReason::trialExpired},
        {{{"account_status", "suspended-by-ops"}}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(accountUnavailableReason(personal(c.patch)), c.reason) << c.patch.dump();
}

TEST_F(UserInfoTest, StatusChangeAndHeartbeatMerge)
{
    const UserInfo u = personal({{"invite_code", "X1"}});
    UserInfo traffic = u;
    // Usage moves all the time, so it must not count as a change of status.
    traffic.transferUsed += 1;
    EXPECT_FALSE(accountStatusChanged(u, traffic));
    UserInfo expired = u;
    expired.accountStatus = QStringLiteral("expired");
    EXPECT_TRUE(accountStatusChanged(u, expired));

    EXPECT_FALSE(mergedHeartbeatUserFields(u, Json{{"other", 1}}).has_value());
    // Nothing changes here: the plan type is P already, and the class stays 3 whether the text is
    // taken or ignored. The result is then empty, just as for a message with only foreign keys.
    EXPECT_FALSE(mergedHeartbeatUserFields(u, Json{{"class", "3"}, {"plan_type", "P"}}).has_value());
    // Each field has its own rule for odd input. The text "12" is taken as a number; a null
    // status, a blank name and an unreadable flag keep the old value; a null plan type clears it.
    // The invite code keeps its old value even though "Y" is well formed.
    const auto merged = mergedHeartbeatUserFields(
        u, Json{{"transfer_used", "12"}, {"account_status", nullptr}, {"plan_name", "  "}, {"invite_code", "Y"},
                {"has_bought", "maybe"}, {"plan_type", nullptr}});
    ASSERT_TRUE(merged.has_value());
    EXPECT_EQ(merged->transferUsed, 12);
    EXPECT_EQ(merged->accountStatus, "active");
    EXPECT_EQ(merged->planName, u.planName);
    EXPECT_EQ(merged->planType, "");
    EXPECT_EQ(merged->inviteCode, "X1");
    EXPECT_TRUE(merged->hasBought);
}

} // namespace
